// The queues of an address ("all-addresses/:addressName/all-queues"): the
// five stored switches, search, stars, and per row disable/enable,
// pause/resume and delete; "Добавить очередь".
import { PlusOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Table } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { getAllBrokerAddressQueues } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useFilledAddress } from '../../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { useFittedColumns } from '../../shared/fitColumns';
import { ListSwitch, favoriteColumn, useStoredSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { artemisKeys } from '../keys';
import { QUEUE_SWITCHES, queuesQuery, storedSwitch, withListDefaults, withStoredSwitch, type QueueSwitch } from '../lists';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import { Pager, SearchBox, YesNo, useListParams } from '../ui';
import { DeleteQueueDialog, useQueueChange } from './actions';

type Queue = Model<'QueueDto'>;

function Queues() {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const address = useParams().addressName ?? '';
  const settings = useUserSettings();
  const navigate = useNavigate();
  const list = useListParams();
  const change = useQueueChange(broker, address);
  const favorite = useFavoriteChange();
  const [deleting, setDeleting] = useState<Queue | null>(null);
  const stored = (s: string) => storedSwitch(settings.searchSettings, s as QueueSwitch);
  // Shown and read at once with the defaults the address is about to get.
  const params = useFilledAddress((p) => withListDefaults(p, QUEUE_SWITCHES, stored));
  const query = queuesQuery(broker, address, params);
  const q = useQuery({ queryKey: artemisKeys.queues(broker, address, query), queryFn: () => getAllBrokerAddressQueues(query), refetchOnMount: 'always', placeholderData: (p) => p });
  const toggle = useStoredSwitch<QueueSwitch>(withStoredSwitch);
  const rowMenu = (r: Queue) => {
    const name = r.name ?? '';
    return {
      items: [
        r.enabled === false ? { key: 'enable', label: t('queues.enable') } : { key: 'disable', label: t('queues.disable') },
        r.paused ? { key: 'resume', label: t('queues.resume') } : { key: 'pause', label: t('queues.pause') },
        { key: 'favorite', label: r.isFavorite ? t('queues.removeFavorite') : t('queues.addFavorite') },
        { key: 'delete', label: t('queues.delete'), danger: true },
      ],
      onClick: ({ key }: { key: string }) => {
        if (key === 'enable' || key === 'disable' || key === 'pause' || key === 'resume') void change(name, key);
        else if (key === 'favorite')
          favorite.mutate({ favorite: { type: 'QUEUE', resourceName: name, brokerName: broker, brokerType: 'ARTEMIS' }, remove: r.isFavorite === true, addedText: 'added.queue', removedText: 'removed.queue' });
        else if (key === 'delete') setDeleting(r);
      },
    };
  };
  const columns: ColumnsType<Queue> = [
    favoriteColumn<Queue>({
      title: t('common.favorite'),
      of: { type: 'QUEUE', brokerName: broker, brokerType: 'ARTEMIS' },
      isFavorite: (r) => r.isFavorite === true,
      addedText: 'added.queue',
      removedText: 'removed.queue',
    }),
    { key: 'name', title: t('queues.name'), ellipsis: true, render: (_v, r) => <Link className="zevu-artemis-queue-link" to={artemisPaths.queue(broker, address, r.name ?? '', 'messages')} title={r.name}>{r.name}</Link> },
    { key: 'messages', title: t('queues.messages'), width: 104, ellipsis: true, render: (_v, r) => r.messageCount ?? 0 },
    { key: 'routingType', title: t('queues.routingType'), width: 112, ellipsis: true, dataIndex: 'routingType' },
    { key: 'consumers', title: t('queues.consumers'), width: 112, ellipsis: true, render: (_v, r) => r.consumerCount ?? 0 },
    { key: 'size', title: t('queues.size'), width: 88, ellipsis: true, render: (_v, r) => formatBytes(r.size ?? 0) },
    { key: 'durable', title: t('queues.durable'), width: 100, ellipsis: true, render: (_v, r) => <YesNo value={r.durable} /> },
    { key: 'enabled', title: t('queues.enabled'), width: 88, ellipsis: true, render: (_v, r) => <YesNo value={r.enabled} /> },
    { key: 'paused', title: t('queues.paused'), width: 104, ellipsis: true, render: (_v, r) => <YesNo value={r.paused} /> },
    {
      key: 'actions',
      width: 50,
      title: <span className="zevu-sr-only">{t('common.actions')}</span>,
      render: (_v, r) => (
        <MenuButton {...rowMenu(r)} label={t('common.rowActions', { name: r.name ?? '' })} />
      ),
    },
  ];
  // The name keeps at least 100 px (the whole name on hover), as much as a 1280 px window leaves it; the
  // other titles show whole where the pane has room for them.
  const table = useFittedColumns(columns, 100);
  return (
    <div data-screen="artemis-queues">
      <h4>{t('queues.title', { address })}</h4>
      <div className="zevu-artemis-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
        <div className="zevu-artemis-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => navigate(artemisPaths.createQueue(broker, address))}>
            {t('queues.add')}
          </Button>
        </div>
        <div className="zevu-list-switches">
          {QUEUE_SWITCHES.map((s) => (
            <ListSwitch key={s} label={t(`queues.${s}`)} checked={params.get(s) === 'true'} onChange={(on) => toggle(s, on)} />
          ))}
        </div>
      </div>
      {q.error ? (
        <LoadFailed error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <div ref={table.ref}>
          <Table<Queue>
            className="zevu-artemis-queue-table"
            size="small"
            rowKey={(r) => r.name ?? ''}
            loading={q.isFetching}
            dataSource={(q.data?.queues ?? []) as Queue[]}
            pagination={false}
            locale={{ emptyText: t('queues.empty') }}
            columns={table.columns}
          />
        </div>
      )}
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <DeleteQueueDialog broker={broker} address={address} queue={deleting?.name ?? null} hasMessages={(deleting?.messageCount ?? 0) > 0} onClose={() => setDeleting(null)} />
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
