// The groups of a stream ("all-streams/:streamName/all-groups").
import { DeleteOutlined, PlusOutlined, SendOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Input, Table, Tooltip } from 'antd';
import { useState } from 'react';
import { Link, useParams } from 'react-router';
import { createRedisGroup, deleteRedisGroup, getRedisGroups } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { showSuccess } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { AddressSwitch, favoriteColumn, useAddressSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { SendDrawer } from '../../templates';
import { redisKeys } from '../keys';
import { redisPaths } from '../paths';
import { redisTexts } from '../texts';
import { DeleteDialog, NameDialog } from './dialogs';
import { PER_PAGE, Pager, usePaging } from './StreamsPage';

type Group = Model<'RedisGroupDto'>;

function Groups({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(redisTexts);
  const qc = useQueryClient();
  const [search, setSearch] = useDebouncedParam('search');
  const { page, setPage } = usePaging();
  const [onlyFavorites] = useAddressSwitch('onlyFavorites');
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<Group | null>(null);
  const [sending, setSending] = useState<string | null>(null);
  const query = { search: search || undefined, page, perPage: PER_PAGE, onlyFavorites };
  const list = useQuery({
    queryKey: redisKeys.groups(broker, stream, query),
    queryFn: () => getRedisGroups({ brokerName: broker, streamName: stream, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const refresh = () => void readAnew(qc, redisKeys.all(broker));
  return (
    <div data-screen="redis-groups">
      <p><Link to={redisPaths.streams(broker)}>{t('groups.back')}</Link></p>
      <h4>{stream}</h4>
      <div className="zevu-redis-toolbar">
        <Input.Search allowClear style={{ width: 300 }} placeholder={t('common.search')} aria-label={t('common.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <AddressSwitch name="onlyFavorites" label={t('common.onlyFavorites')} />
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-redis-toolbar-end">{t('groups.add')}</Button>
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <Table<Group>
        aria-label={t('groups.table', { stream })}
        size="small"
        rowKey={(r) => r.name ?? ''}
        loading={list.isFetching}
        dataSource={list.error ? [] : (list.data?.items ?? [])}
        pagination={false}
        locale={{ emptyText: t('common.noData') }}
        columns={[
          favoriteColumn<Group>({ title: t('common.favorite'), of: { type: 'GROUP', brokerName: broker, brokerType: 'REDIS' }, isFavorite: (r) => r.isFavorite === true, removedText: 'removed.group' }),
          { key: 'name', title: t('groups.name'), render: (_v, r) => <Link to={redisPaths.group(broker, stream, r.name ?? '')}>{r.name}</Link> },
          { key: 'consumers', title: t('groups.consumers'), render: (_v, r) => r.consumers ?? 0 },
          { key: 'pending', title: t('groups.pending'), render: (_v, r) => r.pending ?? 0 },
          {
            key: 'actions', width: 100, title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <>
                <Tooltip title={t('common.send')}>
                  <Button type="text" size="small" icon={<SendOutlined />} aria-label={`${t('common.send')} ${r.name}`} onClick={() => setSending(r.name ?? '')} />
                </Tooltip>
                <Tooltip title={t('groups.delete')}>
                  <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('groups.delete')} ${r.name}`} onClick={() => setDeleting(r)} />
                </Tooltip>
              </>
            ),
          },
        ]}
      />
      <Pager page={page} pageCount={list.data?.pageCount ?? 0} onChange={setPage} label={t('common.pager')} />
      <SendDrawer open={sending !== null} onClose={() => setSending(null)} target={{ variant: 'redis-group', broker, name: sending ?? '', parent: stream }} subtitle={sending ?? ''} />
      <NameDialog
        id="redis-new-group"
        open={creating}
        title={t('groups.create')}
        label={t('groups.name')}
        max={128}
        onCancel={() => setCreating(false)}
        onConfirm={async (name) => {
          await createRedisGroup({ brokerName: broker, streamName: stream, groupName: name });
          showSuccess(t('groups.created'));
          setCreating(false);
          refresh();
        }}
      />
      <DeleteDialog
        open={deleting !== null}
        title={t('groups.delete')}
        question={t('groups.deleteQuestion')}
        name={deleting?.name ?? ''}
        force={(deleting?.pending ?? 0) > 0}
        forceLabel={t('groups.withMessages')}
        onCancel={() => setDeleting(null)}
        onConfirm={async (force) => {
          await deleteRedisGroup({ brokerName: broker, streamName: stream, groupName: deleting?.name ?? '', forceDelete: force });
          showSuccess(t('groups.deleted'));
          setDeleting(null);
          refresh();
        }}
      />
    </div>
  );
}

export default function GroupsPage() {
  const { name } = useBrokerPage();
  const { streamName } = useParams();
  return (
    <BrokerSection>
      <Groups broker={name} stream={streamName ?? ''} />
    </BrokerSection>
  );
}
