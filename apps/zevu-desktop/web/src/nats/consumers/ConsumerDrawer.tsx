// The consumer drawer: "Название" and "Имя потока" (both required; the
// stream is the page's, the name read-only when editing), "Описание" and
// the consumer keys of the parameter editor, started from the consumer's
// current settings. "Добавить" and "Обновить" both send the whole consumer.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Drawer, Form, Input, Space } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { createNatsConsumer } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { useFocusReturn } from '../../shared/focus';
import { FieldRow } from '../../shared/form';
import { CONSUMER_KEYS } from '../config/keyTable';
import { ParamEditor } from '../config/ParamEditor';
import { natsKeys } from '../keys';
import { consumerBody, consumerFormOf, consumerProblems, type ConsumerForm } from '../model';
import { natsTexts } from '../texts';

type Consumer = Model<'NatsConsumerDto'>;

export function ConsumerDrawer({
  broker, open, consumer, stream, onClose,
}: { broker: string; open: boolean; consumer: Consumer | null; stream?: string; onClose: () => void }) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const editing = consumer !== null;
  const [form, setForm] = useState<ConsumerForm>(() => consumerFormOf(consumer ?? undefined, stream));
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open);
  useEffect(() => {
    if (open) {
      setForm(consumerFormOf(consumer ?? undefined, stream));
      setTouched(false);
    }
  }, [open, consumer, stream]);
  const initial = useMemo(() => JSON.stringify(consumerBody(consumerFormOf(consumer ?? undefined, stream), consumer?.config)), [consumer, stream]);
  const problems = consumerProblems(form);
  const valid = !problems.name && !problems.stream && Object.keys(problems.params).length === 0;
  const changed = JSON.stringify(consumerBody(form, consumer?.config)) !== initial;
  const change = (f: ConsumerForm) => {
    setForm(f);
    setTouched(true);
  };
  const submit = async () => {
    await run(async () => {
      await createNatsConsumer({ brokerName: broker, natsConsumerCreateDto: consumerBody(form, consumer?.config) });
      showSuccess(editing ? t('consumerForm.updated') : t('consumerForm.created'));
      void readAnew(qc, natsKeys.consumers(broker));
      void readAnew(qc, natsKeys.stream(broker, form.stream.trim()));
      onClose();
    });
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={editing ? t('consumerForm.editTitle') : t('consumerForm.createTitle')}
      width={600}
      destroyOnHidden
      rootClassName="zevu-nats-consumer-drawer"
      footer={
        <Space>
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button type="primary" disabled={!valid || !changed} loading={busy} onClick={() => void submit()} className="zevu-nats-consumer-submit">
            {editing ? t('consumerForm.update') : t('consumerForm.add')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" component="div">
        <FieldRow id="nats-consumer-name" label={t('consumerForm.name')} required help={touched && problems.name ? t('common.required') : undefined}>
          <Input id="nats-consumer-name" value={form.name} readOnly={editing} disabled={editing} onChange={(e) => change({ ...form, name: e.target.value })} />
        </FieldRow>
        <FieldRow id="nats-consumer-stream" label={t('consumerForm.stream')} required help={touched && problems.stream ? t('common.required') : undefined}>
          <Input id="nats-consumer-stream" value={form.stream} readOnly disabled />
        </FieldRow>
        <FieldRow id="nats-consumer-description" label={t('consumerForm.description')}>
          <Input.TextArea id="nats-consumer-description" rows={3} value={form.description} onChange={(e) => change({ ...form, description: e.target.value })} />
        </FieldRow>
        <ParamEditor fields={CONSUMER_KEYS} entries={form.entries} onChange={(entries) => change({ ...form, entries })} problems={problems.params} idPrefix="nats-consumer-param" />
      </Form>
    </Drawer>
  );
}
