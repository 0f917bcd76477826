// The broker's consumers ("consumers": search, sort order, their counts,
// "Изменить" and "Удалить"), and a stream's tab of its consumers ("Имя",
// "Тип", "Дата", "Создан", with "Добавить потребителя").
import { DeleteOutlined, EditOutlined, PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Select, Space, Table } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useState } from 'react';
import { Link } from 'react-router';
import { deleteNatsConsumer, getAllNatsConsumers, getNatsConsumers } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatDate } from '../../shared/date';
import { LoadFailed } from '../../shared/LoadFailed';
import { natsKeys } from '../keys';
import { consumersQuery, orderOf, type Order } from '../model';
import { natsPaths } from '../paths';
import { natsTexts } from '../texts';
import { Pager, SearchBox, useListParams } from '../ui';
import { ConsumerDrawer } from './ConsumerDrawer';

type Consumer = Model<'NatsConsumerDto'>;

/** "Изменить" and "Удалить" of a consumer row; the drawer and the question they open. */
function useConsumerActions(broker: string) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [editing, setEditing] = useState<Consumer | null>(null);
  const remove = (c: Consumer, opener: HTMLElement | null) =>
    confirmDialog({
      message: (
        <>
          {t('consumers.deleteQuestion')}
          <b>{c.name}</b>?
        </>
      ),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteNatsConsumer({ brokerName: broker, streamName: c.streamName ?? '', consumerName: c.name ?? '' });
          showSuccess(t('consumers.deleted'));
          void readAnew(qc, natsKeys.consumers(broker));
          void readAnew(qc, natsKeys.stream(broker, c.streamName ?? ''));
        } catch (e) {
          fail(e);
        }
      },
    });
  const column = {
    key: 'actions',
    width: 96,
    title: <span className="zevu-sr-only">{t('common.actions')}</span>,
    render: (_v: unknown, c: Consumer) => (
      <Space size={0}>
        <Button type="text" size="small" icon={<EditOutlined />} aria-label={`${t('consumers.edit')} ${c.name ?? ''}`} className="zevu-nats-consumer-edit" onClick={() => setEditing(c)} />
        <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('consumers.delete')} ${c.name ?? ''}`} className="zevu-nats-consumer-delete" onClick={(e) => remove(c, e.currentTarget)} />
      </Space>
    ),
  };
  const drawer = <ConsumerDrawer broker={broker} open={editing !== null} consumer={editing} onClose={() => setEditing(null)} />;
  return { column, drawer };
}

function ConsumerTable({ rows, loading, columns, screen }: { rows: readonly Consumer[]; loading: boolean; columns: ColumnsType<Consumer>; screen: string }) {
  const t = useTexts(natsTexts);
  return (
    <Table<Consumer>
      className="zevu-nats-consumers"
      data-screen={screen}
      aria-label={t('consumers.table')}
      size="small"
      rowKey={(c) => `${c.streamName ?? ''}/${c.name ?? ''}`}
      loading={loading}
      dataSource={[...rows]}
      pagination={false}
      locale={{ emptyText: t('common.noData') }}
      columns={columns}
    />
  );
}

function Consumers() {
  const t = useTexts(natsTexts);
  const { name: broker } = useBrokerPage();
  const list = useListParams();
  const { params, changeAddress } = list;
  const query = consumersQuery(broker, params);
  const q = useQuery({ queryKey: natsKeys.consumers(broker, query), queryFn: () => getAllNatsConsumers(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  const actions = useConsumerActions(broker);
  const setOrder = (o: Order) =>
    changeAddress((next) => {
      next.set('orderBy', o);
      next.set('page', '1');
    });
  const n = (v: number | undefined) => String(v ?? 0);
  return (
    <div data-screen="nats-consumers">
      <div className="zevu-nats-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
        <Select<Order>
          aria-label={t('common.order')}
          value={orderOf(params)}
          onChange={setOrder}
          style={{ width: 180 }}
          options={[
            { value: 'NEWEST_FIRST', label: t('common.newest') },
            { value: 'OLDEST_FIRST', label: t('common.oldest') },
          ]}
        />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <ConsumerTable
        screen="nats-consumer-table"
        rows={q.error ? [] : (q.data?.items ?? [])}
        loading={q.isFetching}
        columns={[
          { key: 'name', title: t('consumers.name'), dataIndex: 'name' },
          {
            key: 'stream',
            title: t('consumers.stream'),
            render: (_v, c) => (c.streamName ? <Link to={natsPaths.stream(broker, c.streamName)}>{c.streamName}</Link> : null),
          },
          { key: 'created', title: t('consumers.created'), render: (_v, c) => formatDate(c.created) },
          { key: 'numPending', title: t('consumers.numPending'), render: (_v, c) => n(c.numPending) },
          { key: 'numWaiting', title: t('consumers.numWaiting'), render: (_v, c) => n(c.numWaiting) },
          { key: 'numAckPending', title: t('consumers.numAckPending'), render: (_v, c) => n(c.numAckPending) },
          { key: 'numRedelivered', title: t('consumers.numRedelivered'), render: (_v, c) => n(c.numRedelivered) },
          actions.column,
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      {actions.drawer}
    </div>
  );
}

/** A stream's "Потребители" tab. */
export function StreamConsumers({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(natsTexts);
  const [page, setPage] = useState(1);
  const [creating, setCreating] = useState(false);
  const query = { brokerName: broker, streamName: stream, page, perPage: 20 };
  const q = useQuery({ queryKey: natsKeys.streamConsumers(broker, stream, query), queryFn: () => getNatsConsumers(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  const actions = useConsumerActions(broker);
  return (
    <div data-screen="nats-stream-consumers">
      <div className="zevu-nats-toolbar">
        <div className="zevu-nats-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-nats-add-consumer">
            {t('consumers.add')}
          </Button>
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <ConsumerTable
        screen="nats-stream-consumer-table"
        rows={q.error ? [] : (q.data?.items ?? [])}
        loading={q.isFetching}
        columns={[
          { key: 'name', title: t('consumers.name'), dataIndex: 'name' },
          { key: 'type', title: t('consumers.type'), dataIndex: 'type' },
          { key: 'date', title: t('consumers.date'), render: (_v, c) => formatDate(c.timestamp) },
          { key: 'created', title: t('consumers.createdShort'), render: (_v, c) => formatDate(c.created) },
          actions.column,
        ]}
      />
      <Pager page={page} perPage={20} pageCount={q.data?.pageCount} onChange={setPage} />
      {actions.drawer}
      <ConsumerDrawer broker={broker} open={creating} consumer={null} stream={stream} onClose={() => setCreating(false)} />
    </div>
  );
}

export default function ConsumersPage() {
  return (
    <BrokerSection>
      <Consumers />
    </BrokerSection>
  );
}
