// The queue list ("all-queues"): search, the three stored switches, stars,
// and per row send, clear and delete; "Добавить очередь" opens the form.
import { PlusOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Table } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useRef, useState } from 'react';
import { Link } from 'react-router';
import { getAllRabbitQueues } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useFilledAddress } from '../../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { useFittedColumns } from '../../shared/fitColumns';
import { ListSwitch, favoriteColumn, useStoredSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { SendDrawer } from '../../templates';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { Pager, SearchBox, YesNo, useListParams } from '../ui';
import { DeleteQueueDialog, useClearQueue } from './actions';
import { CreateQueueDrawer } from './CreateQueueDrawer';
import { SWITCHES, queuesQuery, storedSwitches, withQueueDefaults, withStoredSwitch, type QueueSwitch } from './list';

type Queue = Model<'RabbitQueueDto'>;

function Queues() {
  const t = useTexts(rabbitmqTexts);
  const { name: broker } = useBrokerPage();
  const settings = useUserSettings();
  const list = useListParams();
  const [sending, setSending] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Queue | null>(null);
  const [creating, setCreating] = useState(false);
  const opener = useRef<HTMLElement | null>(null);
  const clear = useClearQueue(broker);
  const favorite = useFavoriteChange();
  const stored = storedSwitches(settings.searchSettings);

  // Shown and read at once with the defaults the address is about to get.
  const params = useFilledAddress((p) => withQueueDefaults(p, stored));
  const query = queuesQuery(broker, params);
  const q = useQuery({
    queryKey: rabbitmqKeys.queues(broker, query),
    queryFn: () => getAllRabbitQueues(query),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });

  const toggle = useStoredSwitch<QueueSwitch>(withStoredSwitch);

  const rowMenu = (r: Queue) => {
    const name = r.name ?? '';
    const fav = { type: 'QUEUE' as const, resourceName: name, brokerName: broker, brokerType: 'RABBITMQ' as const };
    return {
      items: [
        { key: 'send', label: t('common.send') },
        { key: 'favorite', label: r.favorite ? t('queues.removeFavorite') : t('queues.addFavorite') },
        { key: 'clear', label: t('queues.clear') },
        { key: 'delete', label: t('queues.delete'), danger: true },
      ],
      onClick: ({ key }: { key: string }, button: HTMLElement | null) => {
        opener.current = button;
        if (key === 'send') setSending(name);
        else if (key === 'favorite') favorite.mutate({ favorite: fav, remove: r.favorite === true, addedText: 'added.queue', removedText: 'removed.queue' });
        else if (key === 'clear') clear(name);
        else if (key === 'delete') setDeleting(r);
      },
    };
  };

  const columns: ColumnsType<Queue> = [
    favoriteColumn<Queue>({
      title: t('common.favorite'),
      of: { type: 'QUEUE', brokerName: broker, brokerType: 'RABBITMQ' },
      isFavorite: (r) => r.favorite === true,
      addedText: 'added.queue',
      removedText: 'removed.queue',
    }),
    {
      key: 'name',
      title: t('queues.name'),
      ellipsis: true,
      render: (_v, r) => (
        <Link to={rabbitPaths.queue(broker, r.name ?? '', 'messages')} className="zevu-rabbit-queue-link" title={r.name}>
          {r.name}
        </Link>
      ),
    },
    { key: 'state', title: t('queues.state'), width: 104, ellipsis: true, dataIndex: 'state' },
    { key: 'type', title: t('queues.type'), width: 88, ellipsis: true, dataIndex: 'type' },
    { key: 'messages', title: t('queues.messages'), width: 104, ellipsis: true, render: (_v, r) => r.messagesCount ?? 0 },
    { key: 'durable', title: t('queues.durable'), width: 100, ellipsis: true, render: (_v, r) => <YesNo value={r.durable} /> },
    { key: 'consumers', title: t('queues.consumers'), width: 112, ellipsis: true, render: (_v, r) => r.consumersCount ?? 0 },
    { key: 'capacity', title: t('queues.capacity'), width: 112, ellipsis: true, render: (_v, r) => r.consumerCapacity ?? 0 },
    { key: 'utilization', title: t('queues.utilization'), width: 120, ellipsis: true, render: (_v, r) => r.consumerUtilization ?? 0 },
    {
      key: 'actions',
      width: 50,
      title: <span className="zevu-sr-only">{t('common.actions')}</span>,
      render: (_v, r) => (
        <MenuButton {...rowMenu(r)} label={t('common.rowActions', { name: r.name ?? '' })} className="zevu-rabbit-row-menu" />
      ),
    },
  ];
  // The name keeps at least 100 px (the whole name on hover), as much as a 1280 px window leaves it; the
  // other titles show whole where the pane has room for them.
  const table = useFittedColumns(columns, 100);
  return (
    <div data-screen="rabbitmq-queues">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
        <div className="zevu-rabbit-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-rabbit-add-queue">
            {t('queues.add')}
          </Button>
        </div>
        <div className="zevu-list-switches">
          {SWITCHES.map((s) => (
            <ListSwitch key={s} label={t(`queues.${s}`)} checked={params.get(s) === 'true'} onChange={(on) => toggle(s, on)} />
          ))}
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <div ref={table.ref}>
        <Table<Queue>
          className="zevu-rabbit-queue-table"
          size="small"
          rowKey={(r) => r.name ?? ''}
          loading={q.isFetching}
          dataSource={q.error ? [] : (q.data?.queues ?? [])}
          pagination={false}
          locale={{ emptyText: t('queues.empty') }}
          columns={table.columns}
        />
      </div>
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <SendDrawer
        open={sending !== null}
        onClose={() => setSending(null)}
        target={{ variant: 'rabbitmq-queue', broker, name: sending ?? '' }}
        returnFocus={opener.current}
      />
      <DeleteQueueDialog broker={broker} queue={deleting?.name ?? null} hasMessages={(deleting?.messagesCount ?? 0) > 0} onClose={() => setDeleting(null)} />
      <CreateQueueDrawer broker={broker} open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}

export default function QueuesPage() {
  return (
    <BrokerSection>
      <Queues />
    </BrokerSection>
  );
}
