// "Обновление схемы": the shown version's schema beside an editor for the
// new one; "Совместимость" checks the new schema against that version and
// shows one tag per mode but NONE, green for those the answer lists.
import { Button, Drawer, Space, Tag } from 'antd';
import { useEffect, useState } from 'react';
import { checkCompatibilityModesAgainst, createSubjectVersion } from '../../../api/gen/operations';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { compatibilityTags, shownSchema, type Compatibility, type SchemaType } from '../naming';
import { componentTexts } from '../texts';

export interface SchemaVersionRef {
  version: number;
  schema?: string;
  schemaType?: SchemaType;
}

export function UpdateSchemaDrawer({ cluster, subject, shown, onClose, onCreated }: {
  cluster: string;
  subject: string;
  shown: SchemaVersionRef | null;
  onClose: () => void;
  onCreated: () => void;
}) {
  const t = useTexts(componentTexts);
  const fail = useFailure();
  const [schema, setSchema] = useState('');
  const [passed, setPassed] = useState<Compatibility[] | null>(null);
  const [busy, setBusy] = useState<'check' | 'create' | null>(null);
  useEffect(() => {
    setSchema('');
    setPassed(null);
  }, [shown]);
  const schemaType = shown?.schemaType ?? 'AVRO';
  const check = async () => {
    if (!shown) return;
    setBusy('check');
    try {
      setPassed(await checkCompatibilityModesAgainst({ brokerName: cluster, subjectName: subject, version: shown.version, kafkaSrCompatibilityCheckRequest: { schema, schemaType } }));
    } catch (e) {
      fail(e);
    } finally {
      setBusy(null);
    }
  };
  const create = async () => {
    setBusy('create');
    try {
      await createSubjectVersion({ brokerName: cluster, subjectName: subject, kafkaSrNewVersionRequest: { schema, schemaType } });
      showSuccess(t('sr.created'));
      onCreated();
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(null);
    }
  };
  return (
    <Drawer
      open={shown !== null}
      onClose={onClose}
      title={t('sr.updateTitle')}
      width={1100}
      className="zevu-kafka-sr-update-drawer"
      destroyOnHidden
      footer={
        <Space>
          <Button onClick={() => void check()} loading={busy === 'check'} disabled={!schema.trim()}>
            {t('sr.check')}
          </Button>
          <Button type="primary" onClick={() => void create()} loading={busy === 'create'} disabled={!schema.trim()}>
            {t('create')}
          </Button>
          <Button onClick={() => { setSchema(''); setPassed(null); }}>{t('cancel')}</Button>
        </Space>
      }
    >
      {passed ? (
        <div className="zevu-kafka-sr-tags" data-screen="kafka-sr-compatibility">
          {compatibilityTags(passed).map((tag) => (
            <Tag key={tag.mode} className={tag.ok ? 'zevu-tag-ok' : 'zevu-tag-failed'} data-ok={tag.ok}>
              {tag.mode}
            </Tag>
          ))}
        </div>
      ) : null}
      <div className="zevu-kafka-sr-update">
        <div>
          <div className="zevu-field-label">{t('sr.currentSchema')}</div>
          <CodeEditor value={shownSchema(shown?.schema, shown?.schemaType)} readOnly schemaType={schemaType} height={480} ariaLabel={t('sr.currentSchema')} />
        </div>
        <div>
          <div className="zevu-field-label">{t('sr.newSchema')}</div>
          <CodeEditor value={schema} onChange={setSchema} schemaType={schemaType} height={480} ariaLabel={t('sr.newSchema')} />
        </div>
      </div>
    </Drawer>
  );
}
