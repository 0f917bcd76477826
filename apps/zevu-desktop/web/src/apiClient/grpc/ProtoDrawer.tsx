// "Загрузить .proto": the current definition read-only (read from the
// backend for a stored source), a file to replace it, and "Сохранить",
// which uploads a new text and hands back its id.
import { useQuery } from '@tanstack/react-query';
import { Button, Drawer, Space, Spin, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { createGrpcProto, getGrpcProto } from '../../api/gen/operations';
import { CodeEditor } from '../../editor';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { useFocusReturn } from '../../shared/focus';
import { withBackendText } from '../api';
import { FileButton } from '../FileButton';
import { apiClientKeys } from '../keys';
import { grpcTexts } from './texts';

export interface ProtoChoice {
  proto: number | undefined;
  text: string;
}

export function ProtoDrawer({ open, current, onClose, onSaved }: { open: boolean; current: ProtoChoice; onClose: () => void; onSaved: (c: ProtoChoice) => void }) {
  const t = useTexts(grpcTexts);
  const fail = useFailure();
  const [chosen, setChosen] = useState<{ text: string; name: string } | null>(null);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open);
  useEffect(() => {
    if (open) setChosen(null);
  }, [open]);
  const storedText = useQuery({
    queryKey: [...apiClientKeys.all(), 'grpc-proto', current.proto ?? 0],
    queryFn: async () => (await withBackendText(getGrpcProto({ id: current.proto ?? 0 }))).text(),
    enabled: open && current.proto !== undefined && !current.text,
    staleTime: Infinity,
  });
  const text = chosen?.text ?? (current.text || storedText.data || '');

  const save = async () => {
    if (!chosen || !chosen.text.trim()) return onClose();
    await run(async () => {
      const src = await createGrpcProto({ name: chosen.name, body: chosen.text });
      if (typeof src.id !== 'number') throw new Error('the backend gave the .proto source no id');
      onSaved({ proto: src.id, text: chosen.text });
    });
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('proto.title')}
      width={640}
      rootClassName="zevu-grpc-proto-drawer"
      destroyOnHidden
      footer={
        <Space>
          <Button type="primary" loading={busy} onClick={() => void save()}>{t('proto.save')}</Button>
          <Button onClick={onClose}>{t('proto.cancel')}</Button>
        </Space>
      }
    >
      <Space direction="vertical" style={{ width: '100%' }}>
        <FileButton label={t('proto.file')} accept=".proto,text/plain" onText={(s, name) => setChosen({ text: s, name })} />
        {chosen && <Typography.Text data-file>{chosen.name}</Typography.Text>}
        {storedText.isFetching ? (
          <Spin aria-label={t('proto.text')} />
        ) : text ? (
          <CodeEditor value={text} readOnly language="protobuf" height={460} ariaLabel={t('proto.text')} showBeautifyButton={false} />
        ) : (
          <Typography.Text type="secondary">{t('proto.empty')}</Typography.Text>
        )}
      </Space>
    </Drawer>
  );
}
