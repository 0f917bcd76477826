// "Создание очереди" of an address ("…/all-queues/create-queue"): name,
// the address's routing types, filter, consumers, durability and the
// options, each with its tooltip; success goes back to the queue list.
import { QuestionCircleOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Checkbox, Divider, Form, Input, Select, Space, Tooltip } from 'antd';
import { useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { createQueue, getAllBrokerAddresses } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { artemisKeys } from '../keys';
import { BOOLEAN_OPTIONS, NUMBER_OPTIONS, TEXT_OPTIONS, createQueueQuery, defaultQueueOptions, queueProblems, type QueueOptions, type RoutingType } from '../lists';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import '../artemis.css';

function CreateQueue() {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const address = useParams().addressName ?? '';
  const navigate = useNavigate();
  const fail = useFailure();
  const qc = useQueryClient();
  const info = useQuery({
    queryKey: artemisKeys.addresses(broker, { search: address, one: true }),
    queryFn: () => getAllBrokerAddresses({ brokerName: broker, search: address, page: 1, perPage: 100 }),
    select: (d) => (d.addresses ?? []).find((a) => a.name === address)?.routingTypes ?? [],
  });
  const types = (info.data ?? []) as RoutingType[];
  const [form, setForm] = useState<QueueOptions>(defaultQueueOptions([]));
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (types.length && !types.includes(form.routingType)) setForm((f) => ({ ...f, routingType: types[0] }));
  }, [types.join()]);
  const set = (patch: Partial<QueueOptions>) => {
    setForm({ ...form, ...patch });
    setTouched(true);
  };
  const problems = queueProblems(form);
  const back = () => navigate(artemisPaths.queues(broker, address));
  const submit = async () => {
    await run(async () => {
      await createQueue(createQueueQuery(broker, address, form));
      showSuccess(t('create.created'));
      void readAnew(qc, artemisKeys.address(broker, address));
      back();
    });
  };
  const tip = (k: string) => (
    <Tooltip title={t(`create.${k}Tip` as 'create.autoDeleteTip')}>
      <QuestionCircleOutlined aria-label={t(`create.${k}Tip` as 'create.autoDeleteTip')} role="img" style={{ marginLeft: 6 }} tabIndex={0} />
    </Tooltip>
  );
  const problem = (k: string) => (touched && problems.includes(k) ? (k === 'name' ? t('common.required') : t('create.number')) : undefined);
  return (
    <Form layout="vertical" component="div" className="zevu-artemis-form" data-screen="artemis-create-queue">
      <h4>{t('create.title')}</h4>
      <FieldRow id="artemis-queue-name" label={t('create.name')} required help={problem('name')}>
        <Input id="artemis-queue-name" value={form.name} onChange={(e) => set({ name: e.target.value })} />
      </FieldRow>
      <FieldRow id="artemis-queue-type" label={t('create.type')} required>
        <Select id="artemis-queue-type" value={form.routingType} onChange={(v) => set({ routingType: v })} options={(types.length ? types : [form.routingType]).map((x) => ({ value: x, label: x }))} />
      </FieldRow>
      <FieldRow id="artemis-queue-filter" label={t('create.filter')}>
        <Input id="artemis-queue-filter" value={form.filter} onChange={(e) => set({ filter: e.target.value })} />
      </FieldRow>
      <FieldRow id="artemis-queue-maxConsumers" label={t('create.maxConsumers')} help={problem('maxConsumers')}>
        <Input id="artemis-queue-maxConsumers" value={form.maxConsumers} onChange={(e) => set({ maxConsumers: e.target.value })} />
      </FieldRow>
      <Checkbox checked={form.durable} onChange={(e) => set({ durable: e.target.checked })}>
        {t('create.durable')}
      </Checkbox>
      <Divider orientation="left" plain>
        {t('create.options')}
      </Divider>
      <div className="zevu-artemis-options">
        {BOOLEAN_OPTIONS.map((k) => (
          <Form.Item key={k}>
            <Checkbox checked={form[k]} onChange={(e) => set({ [k]: e.target.checked })}>
              {t(`create.${k}`)}
            </Checkbox>
            {tip(k)}
          </Form.Item>
        ))}
        {[...NUMBER_OPTIONS, ...TEXT_OPTIONS].map((k) => (
          <FieldRow
            key={k}
            id={`artemis-queue-${k}`}
            label={
              <>
                {t(`create.${k}`)}
                {tip(k)}
              </>
            }
            help={problem(k)}
          >
            <Input id={`artemis-queue-${k}`} value={form[k]} onChange={(e) => set({ [k]: e.target.value })} />
          </FieldRow>
        ))}
      </div>
      <Space>
        <Button onClick={back}>{t('common.cancel')}</Button>
        <Button type="primary" loading={busy} disabled={!touched || problems.length > 0} onClick={() => void submit()}>
          {t('common.apply')}
        </Button>
      </Space>
    </Form>
  );
}

export default function CreateQueuePage() {
  return (
    <BrokerSection>
      <CreateQueue />
    </BrokerSection>
  );
}
