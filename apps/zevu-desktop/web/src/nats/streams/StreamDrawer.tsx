// "Создать поток" and the edit of a stream: "Название" (read-only when
// editing), "Темы", "Описание" and the stream keys of the parameter
// editor, started from the stream's current settings. "Добавить" or
// "Обновить" is enabled once the form is valid and changed.
import { Button, Drawer, Form, Input, Select, Space } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { createNatsStream, updateNatsStream } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { useFocusReturn } from '../../shared/focus';
import { FieldRow } from '../../shared/form';
import { STREAM_KEYS } from '../config/keyTable';
import { ParamEditor } from '../config/ParamEditor';
import { createStreamBody, streamFormOf, streamProblems, updateStreamBody, type StreamForm } from '../model';
import { natsTexts } from '../texts';
import { useRefreshStreams } from './actions';

type Stream = Model<'NatsStreamDto'>;

export function StreamDrawer({
  broker, open, stream, onClose, returnFocus,
}: { broker: string; open: boolean; stream: Stream | null; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const refresh = useRefreshStreams(broker);
  const editing = stream !== null;
  const [form, setForm] = useState<StreamForm>(() => streamFormOf(stream ?? undefined));
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open, returnFocus);
  useEffect(() => {
    if (open) {
      setForm(streamFormOf(stream ?? undefined));
      setTouched(false);
    }
  }, [open, stream]);
  const sent = (f: StreamForm) => JSON.stringify(editing ? updateStreamBody(f, stream?.config) : createStreamBody(f));
  const initial = useMemo(() => sent(streamFormOf(stream ?? undefined)), [stream]);
  const problems = streamProblems(form);
  const valid = !problems.name && Object.keys(problems.params).length === 0;
  const changed = sent(form) !== initial;
  const change = (f: StreamForm) => {
    setForm(f);
    setTouched(true);
  };
  const submit = async () => {
    await run(async () => {
      if (editing) {
        const name = stream.name ?? form.name;
        await updateNatsStream({ brokerName: broker, streamName: name, natsStreamConfigDto: updateStreamBody(form, stream.config) });
        showSuccess(t('streamForm.updated'));
        refresh(name);
      } else {
        await createNatsStream({ brokerName: broker, natsStreamCreateDto: createStreamBody(form) });
        showSuccess(t('streamForm.created'));
        refresh();
      }
      onClose();
    });
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={editing ? t('streamForm.editTitle') : t('streamForm.createTitle')}
      width={600}
      destroyOnHidden
      rootClassName="zevu-nats-stream-drawer"
      footer={
        <Space>
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button type="primary" disabled={!valid || !changed} loading={busy} onClick={() => void submit()} className="zevu-nats-stream-submit">
            {editing ? t('streamForm.update') : t('streamForm.add')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" component="div">
        <FieldRow id="nats-stream-name" label={t('streamForm.name')} required help={touched && problems.name ? t('common.required') : undefined}>
          <Input id="nats-stream-name" value={form.name} readOnly={editing} disabled={editing} onChange={(e) => change({ ...form, name: e.target.value })} />
        </FieldRow>
        <FieldRow id="nats-stream-subjects" label={t('streamForm.subjects')}>
          <Select
            id="nats-stream-subjects"
            mode="tags"
            tokenSeparators={[',', ' ']}
            value={form.subjects}
            onChange={(v: string[]) => change({ ...form, subjects: v })}
          />
        </FieldRow>
        <FieldRow id="nats-stream-description" label={t('streamForm.description')}>
          <Input.TextArea id="nats-stream-description" rows={4} className="zevu-nats-description" value={form.description} onChange={(e) => change({ ...form, description: e.target.value })} />
        </FieldRow>
        <ParamEditor fields={STREAM_KEYS} entries={form.entries} onChange={(entries) => change({ ...form, entries })} problems={problems.params} idPrefix="nats-stream-param" />
      </Form>
    </Drawer>
  );
}
