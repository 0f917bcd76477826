// The exchange list ("all-exchanges"): search, pages, send and delete per
// row (never for the default exchange), and "Создать точку обмена".
import { DeleteOutlined, PlusOutlined, SendOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Checkbox, Drawer, Form, Input, Select, Space, Table, Tooltip } from 'antd';
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { createRabbitExchange, deleteRabbitExchange, getAllRabbitExchanges } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DrawerFooter } from '../../shared/DrawerFooter';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { LoadFailed } from '../../shared/LoadFailed';
import { SendDrawer } from '../../templates';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { Pager, SearchBox, YesNo, useListParams } from '../ui';

type Exchange = Model<'RabbitExchangeDto'>;
type ExchangeType = Model<'ExchangeType'>;
export const EXCHANGE_TYPES: readonly { value: ExchangeType; label: string }[] = [
  { value: 'DIRECT', label: 'Direct' },
  { value: 'FANOUT', label: 'Fanout' },
  { value: 'HEADERS', label: 'Headers' },
  { value: 'TOPIC', label: 'Topic' },
];

/** "Удалить точку обмена", after a question; not offered for the default exchange. */
export function useDeleteExchange(broker: string, then?: () => void) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  return (name: string) =>
    confirmDialog({
      message: (
        <>
          {t('exchanges.deleteQuestion')}
          <b>{name}</b>?
        </>
      ),
      onConfirm: async () => {
        try {
          await deleteRabbitExchange({ brokerName: broker, exchangeName: name });
          showSuccess(t('exchanges.deleted'));
          void readAnew(qc, rabbitmqKeys.exchanges(broker));
          then?.();
        } catch (e) {
          fail(e);
        }
      },
    });
}

function CreateExchangeDrawer({ broker, open, onClose }: { broker: string; open: boolean; onClose: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [name, setName] = useState('');
  const [type, setType] = useState<ExchangeType>('DIRECT');
  const [flags, setFlags] = useState({ autoDelete: false, durable: false, internal: false });
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setName('');
      setType('DIRECT');
      setFlags({ autoDelete: false, durable: false, internal: false });
    }
  }, [open]);
  const submit = async () => {
    await run(async () => {
      await createRabbitExchange({ brokerName: broker, exchangeName: name.trim(), exchangeType: type, ...flags });
      showSuccess(t('exchanges.created'));
      void readAnew(qc, rabbitmqKeys.exchanges(broker));
      onClose();
    });
  };
  const flag = (k: keyof typeof flags, label: string) => (
    <Checkbox checked={flags[k]} onChange={(e) => setFlags({ ...flags, [k]: e.target.checked })}>
      {label}
    </Checkbox>
  );
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('exchanges.createTitle')}
      width={480}
      destroyOnHidden
      className="zevu-rabbit-create-exchange"
      footer={<DrawerFooter cancel={t('common.cancel')} onCancel={onClose} submit={t('common.apply')} onSubmit={() => void submit()} disabled={!name.trim() || !type} busy={busy} />}
    >
      <Form layout="vertical" component="div">
        <FieldRow id="rabbit-exchange-name" label={t('exchanges.name')} required>
          <Input id="rabbit-exchange-name" value={name} onChange={(e) => setName(e.target.value)} />
        </FieldRow>
        <FieldRow id="rabbit-exchange-type" label={t('exchanges.type')} required>
          <Select id="rabbit-exchange-type" value={type} onChange={setType} options={EXCHANGE_TYPES.map((x) => ({ ...x }))} />
        </FieldRow>
        <Space size="large">
          {flag('autoDelete', t('exchanges.autoDelete'))}
          {flag('durable', t('exchanges.durable'))}
          {flag('internal', t('exchanges.internal'))}
        </Space>
      </Form>
    </Drawer>
  );
}

function Exchanges() {
  const t = useTexts(rabbitmqTexts);
  const { name: broker } = useBrokerPage();
  const list = useListParams();
  const [sending, setSending] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const remove = useDeleteExchange(broker);
  const query = { brokerName: broker, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({ queryKey: rabbitmqKeys.exchanges(broker, query), queryFn: () => getAllRabbitExchanges(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  return (
    <div data-screen="rabbitmq-exchanges">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
        <div className="zevu-rabbit-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-rabbit-add-exchange">
            {t('exchanges.add')}
          </Button>
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Exchange>
        className="zevu-rabbit-exchange-table"
        size="small"
        rowKey={(r) => r.name ?? ''}
        loading={q.isFetching}
        dataSource={q.error ? [] : (q.data?.exchanges ?? [])}
        pagination={false}
        locale={{ emptyText: t('exchanges.empty') }}
        columns={[
          {
            key: 'name',
            title: t('exchanges.name'),
            render: (_v, r) => (
              <Link to={rabbitPaths.exchange(broker, r.name ?? '')} className="zevu-rabbit-exchange-link">
                {r.name || '(AMQP default)'}
              </Link>
            ),
          },
          { key: 'user', title: t('exchanges.user'), dataIndex: 'user' },
          { key: 'type', title: t('exchanges.type'), dataIndex: 'type' },
          { key: 'internal', title: t('exchanges.internal'), render: (_v, r) => <YesNo value={r.internal} /> },
          { key: 'durable', title: t('exchanges.durable'), render: (_v, r) => <YesNo value={r.durable} /> },
          { key: 'autoDelete', title: t('exchanges.autoDelete'), render: (_v, r) => <YesNo value={r.autoDelete} /> },
          {
            key: 'actions',
            width: 90,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <Space size={0}>
                <Tooltip title={t('common.send')}>
                  <Button type="text" size="small" icon={<SendOutlined />} aria-label={`${t('common.send')} ${r.name ?? ''}`} onClick={() => setSending(r.name ?? '')} />
                </Tooltip>
                <Tooltip title={t('exchanges.delete')}>
                  <Button
                    type="text"
                    size="small"
                    danger
                    icon={<DeleteOutlined />}
                    disabled={r.defaultExchange === true}
                    aria-label={`${t('exchanges.delete')} ${r.name ?? ''}`}
                    onClick={() => remove(r.name ?? '')}
                  />
                </Tooltip>
              </Space>
            ),
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <SendDrawer open={sending !== null} onClose={() => setSending(null)} target={{ variant: 'rabbitmq-exchange', broker, name: sending ?? '' }} />
      <CreateExchangeDrawer broker={broker} open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}

export default function ExchangesPage() {
  return (
    <BrokerSection>
      <Exchanges />
    </BrokerSection>
  );
}
