// The queue list ("queues"): search, the type filter and only favourites
// (all in the address), server pages, stars, the options' tooltip, deletion
// and "Новая очередь".
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Select, Table, Tooltip } from 'antd';
import { useState } from 'react';
import { Link } from 'react-router';
import { deleteTarantoolQueue, getQueues } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { AddressSwitch, Pager, favoriteColumn, useListParams } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { tarantoolKeys } from '../keys';
import { tarantoolPaths } from '../paths';
import { QUEUE_TYPES, optionLines, type QueueType } from '../tarantool';
import { tarantoolTexts } from '../texts';
import { RowButton, Search } from '../ui';
import { CreateQueueDrawer } from './CreateQueueDrawer';

type Queue = Model<'TarantoolQueueDto'>;

const asType = (v: string | null): QueueType | undefined => QUEUE_TYPES.find((q) => q === v);

function Queues({ broker }: { broker: string }) {
  const t = useTexts(tarantoolTexts);
  const roles = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const list = useListParams();
  const [creating, setCreating] = useState(false);
  const type = asType(list.params.get('type'));
  const query = { page: list.page, perPage: list.perPage, search: list.searched, type, onlyFavorites: list.params.get('onlyFavorites') === 'true' };
  const q = useQuery({
    queryKey: tarantoolKeys.queues(broker, query),
    queryFn: () => getQueues({ brokerName: broker, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const setType = (v: QueueType | undefined) =>
    list.changeAddress((next) => {
      if (v) next.set('type', v);
      else next.delete('type');
      next.set('page', '1');
    });
  const remove = (queueName: string, opener: HTMLElement | null) =>
    confirmDialog({
      message: t('queues.deleteQuestion', { queueName }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteTarantoolQueue({ brokerName: broker, queueName });
          showSuccess(t('queues.deleted'));
          qc.removeQueries({ queryKey: tarantoolKeys.queue(broker, queueName) });
          void readAnew(qc, tarantoolKeys.queues(broker));
        } catch (e) {
          fail(e);
        }
      },
    });
  const mayEdit = roles.can('canEditTarantoolQueue');
  return (
    <div data-screen="tarantool-queues">
      <div className="zevu-tnt-toolbar">
        <Search value={list.search} onChange={list.setSearch} label={t('queues.search')} width="30%" />
        <Select<QueueType>
          allowClear
          style={{ width: 200 }}
          aria-label={t('queues.typeFilter')}
          placeholder={t('queues.choose')}
          value={type}
          onChange={(v) => setType(v)}
          options={QUEUE_TYPES.map((v) => ({ value: v, label: v }))}
          className="zevu-tnt-type-filter"
        />
        <AddressSwitch name="onlyFavorites" label={t('common.onlyFavorites')} />
        <div className="zevu-tnt-toolbar-end">
          {mayEdit ? (
            <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-tnt-add-queue">
              {t('queues.add')}
            </Button>
          ) : null}
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Queue>
        aria-label={t('queues.table')}
        className="zevu-tnt-queues"
        size="small"
        rowKey={(r) => r.name ?? String(r.id)}
        loading={q.isFetching}
        dataSource={q.error ? [] : (q.data?.queues ?? [])}
        pagination={false}
        locale={{ emptyText: q.isPending ? <span /> : t('common.noData') }}
        columns={[
          favoriteColumn<Queue>({
            title: t('common.favorite'),
            of: { type: 'QUEUE', brokerName: broker, brokerType: 'TARANTOOL' },
            isFavorite: (r) => r.isFavorite === true,
            addedText: 'added.queue',
            removedText: 'removed.queue',
          }),
          { key: 'id', title: t('queues.id'), width: 70, render: (_v, r) => r.id },
          { key: 'name', title: t('queues.name'), render: (_v, r) => <Link to={tarantoolPaths.queue(broker, r.name ?? '')}>{r.name}</Link> },
          { key: 'type', title: t('queues.type'), render: (_v, r) => r.type },
          { key: 'space', title: t('queues.space'), render: (_v, r) => r.spaceName },
          {
            key: 'options',
            title: t('queues.options'),
            render: (_v, r) => {
              const lines = optionLines(r.options);
              if (lines.length === 0) return 0;
              return (
                <Tooltip
                  title={
                    <ul className="zevu-tnt-options-tip">
                      {lines.map((l) => (
                        <li key={l}>{l}</li>
                      ))}
                    </ul>
                  }
                >
                  <span tabIndex={0} className="zevu-tnt-options" data-options={lines.join('\n')}>
                    {lines.length}
                  </span>
                </Tooltip>
              );
            },
          },
          {
            key: 'actions',
            width: 60,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) =>
              mayEdit ? (
                <RowButton label={t('queues.delete', { queueName: r.name ?? '' })} icon={<DeleteOutlined />} danger onClick={() => remove(r.name ?? '', document.activeElement instanceof HTMLElement ? document.activeElement : null)} />
              ) : null,
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <CreateQueueDrawer broker={broker} open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}

export default function QueuesPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Queues broker={name} />
    </BrokerSection>
  );
}
