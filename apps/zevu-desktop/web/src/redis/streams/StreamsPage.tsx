// The stream list ("all-streams"): only favourites, search, server pages,
// stars, creation and deletion.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Input, Pagination, Table, Tooltip } from 'antd';
import { useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { createRedisStream, deleteRedisStream, getRedisStreams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { showSuccess } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { useChangeAddress } from '../../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { AddressSwitch, favoriteColumn, useAddressSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { redisKeys } from '../keys';
import { redisPaths } from '../paths';
import { redisTexts } from '../texts';
import { DeleteDialog, NameDialog } from './dialogs';
// The stream pages open without the keys' screens: the family's styles come with them too.
import '../redis.css';

type Stream = Model<'RedisStreamDto'>;
export const PER_PAGE = 20;

export function usePaging() {
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const page = Math.max(1, Number(params.get('page') ?? 1) || 1);
  const setPage = (p: number) => changeAddress((next) => void next.set('page', String(p)));
  return { page, setPage };
}

export function Pager({ page, pageCount, onChange, label }: { page: number; pageCount: number; onChange: (p: number) => void; label: string }) {
  return pageCount > 1 ? (
    <Pagination aria-label={label} current={page} pageSize={PER_PAGE} total={pageCount * PER_PAGE} showSizeChanger={false} onChange={onChange} style={{ marginTop: 12, textAlign: 'right' }} />
  ) : null;
}

function Streams({ broker }: { broker: string }) {
  const t = useTexts(redisTexts);
  const qc = useQueryClient();
  const [search, setSearch] = useDebouncedParam('search');
  const { page, setPage } = usePaging();
  const [onlyFavorites] = useAddressSwitch('onlyFavorites');
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<Stream | null>(null);
  const query = { search: search || undefined, page, perPage: PER_PAGE, onlyFavorites };
  const list = useQuery({
    queryKey: redisKeys.streams(broker, query),
    queryFn: () => getRedisStreams({ brokerName: broker, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const refresh = () => void readAnew(qc, redisKeys.all(broker));
  return (
    <div data-screen="redis-streams">
      <div className="zevu-redis-toolbar">
        <AddressSwitch name="onlyFavorites" label={t('common.onlyFavorites')} />
        <Input.Search allowClear style={{ width: 300 }} placeholder={t('common.search')} aria-label={t('common.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-redis-toolbar-end">{t('streams.add')}</Button>
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <Table<Stream>
        aria-label={t('streams.table')}
        size="small"
        rowKey={(r) => r.name ?? ''}
        loading={list.isFetching}
        dataSource={list.error ? [] : (list.data?.items ?? [])}
        pagination={false}
        locale={{ emptyText: t('common.noData') }}
        columns={[
          favoriteColumn<Stream>({ title: t('common.favorite'), of: { type: 'STREAM', brokerName: broker, brokerType: 'REDIS' }, isFavorite: (r) => r.isFavorite === true, addedText: 'added.stream', removedText: 'removed.stream' }),
          { key: 'name', title: t('streams.name'), render: (_v, r) => <Link to={redisPaths.groups(broker, r.name ?? '')}>{r.name}</Link> },
          { key: 'entries', title: t('streams.entries'), render: (_v, r) => r.entriesAdded ?? 0 },
          { key: 'groups', title: t('streams.groups'), render: (_v, r) => r.groupCount ?? 0 },
          { key: 'pending', title: t('streams.pending'), render: (_v, r) => r.pending ?? 0 },
          {
            key: 'actions', width: 60, title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <Tooltip title={t('streams.delete')}>
                <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('streams.delete')} ${r.name}`} onClick={() => setDeleting(r)} />
              </Tooltip>
            ),
          },
        ]}
      />
      <Pager page={page} pageCount={list.data?.pageCount ?? 0} onChange={setPage} label={t('common.pager')} />
      <NameDialog
        id="redis-new-stream"
        open={creating}
        title={t('streams.create')}
        label={t('streams.name')}
        onCancel={() => setCreating(false)}
        onConfirm={async (name) => {
          await createRedisStream({ brokerName: broker, streamName: name });
          showSuccess(t('streams.created'));
          setCreating(false);
          refresh();
        }}
      />
      <DeleteDialog
        open={deleting !== null}
        title={t('streams.delete')}
        question={t('streams.deleteQuestion')}
        name={deleting?.name ?? ''}
        force={(deleting?.groupCount ?? 0) > 0}
        forceLabel={t('streams.withGroups')}
        onCancel={() => setDeleting(null)}
        onConfirm={async (force) => {
          await deleteRedisStream({ brokerName: broker, streamName: deleting?.name ?? '', forceDelete: force });
          showSuccess(t('streams.deleted'));
          setDeleting(null);
          refresh();
        }}
      />
    </div>
  );
}

export default function StreamsPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Streams broker={name} />
    </BrokerSection>
  );
}
