// "Загрузить локальную схему": SDL or introspection JSON, pasted or read
// from a file, checked before it can be saved.
import { Alert, Button, Drawer, Space } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { CodeEditor } from '../../editor';
import { useTexts } from '../../i18n';
import { useFocusReturn } from '../../shared/focus';
import { FileButton } from '../FileButton';
import { readLocalSchema } from './schema';
import { graphqlTexts } from './texts';

export function LocalSchemaDrawer({ open, text, onClose, onSave }: { open: boolean; text: string; onClose: () => void; onSave: (text: string) => void }) {
  const t = useTexts(graphqlTexts);
  const [draft, setDraft] = useState(text);
  useFocusReturn(open);
  useEffect(() => {
    if (open) setDraft(text);
  }, [open, text]);
  const valid = useMemo(() => readLocalSchema(draft) !== null, [draft]);
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('local.title')}
      width={640}
      rootClassName="zevu-gql-local-drawer"
      destroyOnHidden
      footer={
        <Space>
          <Button type="primary" disabled={!valid} onClick={() => onSave(draft)}>{t('local.save')}</Button>
          <Button onClick={onClose}>{t('local.cancel')}</Button>
        </Space>
      }
    >
      <Space direction="vertical" style={{ width: '100%' }}>
        <FileButton label={t('local.file')} accept=".graphql,.gql,.json,text/plain,application/json" onText={(s) => setDraft(s)} />
        <CodeEditor value={draft} onChange={setDraft} language="graphql" height={460} ariaLabel={t('local.text')} showBeautifyButton={false} options={{ placeholder: t('local.placeholder') }} />
        {draft.trim() !== '' && !valid && <Alert type="error" showIcon message={t('local.invalid')} />}
      </Space>
    </Drawer>
  );
}
