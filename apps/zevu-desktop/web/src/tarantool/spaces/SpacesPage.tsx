// The space list ("space"): search, only favourites, the system spaces on
// request, server pages, stars and deletion.
import { DeleteOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Table } from 'antd';
import { Link } from 'react-router';
import { deleteSpace, getAllSpaces } from '../../api/gen/operations';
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
import { isSystemSpace } from '../tarantool';
import { tarantoolTexts } from '../texts';
import { RowButton, Search } from '../ui';

type Space = Model<'TarantoolSpaceDto'>;

function Spaces({ broker }: { broker: string }) {
  const t = useTexts(tarantoolTexts);
  const roles = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const list = useListParams();
  const query = {
    page: list.page,
    perPage: list.perPage,
    search: list.searched,
    onlyFavorites: list.params.get('onlyFavorites') === 'true',
    showInternal: list.params.get('showInternal') === 'true',
  };
  const q = useQuery({
    queryKey: tarantoolKeys.spaces(broker, query),
    queryFn: () => getAllSpaces({ brokerName: broker, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const remove = (s: Space, opener: HTMLElement | null) => {
    const spaceName = s.name ?? '';
    confirmDialog({
      message: t('spaces.deleteQuestion', { spaceName }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteSpace({ brokerName: broker, spaceName });
          showSuccess(t('spaces.deleted'));
          qc.removeQueries({ queryKey: tarantoolKeys.space(broker, spaceName) });
          void readAnew(qc, tarantoolKeys.spaces(broker));
        } catch (e) {
          fail(e);
        }
      },
    });
  };
  return (
    <div data-screen="tarantool-spaces">
      <div className="zevu-tnt-toolbar">
        <Search value={list.search} onChange={list.setSearch} label={t('common.search')} width={300} />
        <AddressSwitch name="onlyFavorites" label={t('common.onlyFavorites')} />
        <AddressSwitch name="showInternal" label={t('spaces.internal')} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Space>
        aria-label={t('spaces.table')}
        className="zevu-tnt-spaces"
        size="small"
        rowKey={(r) => r.name ?? String(r.id)}
        loading={q.isFetching}
        dataSource={q.error ? [] : (q.data?.spaces ?? [])}
        pagination={false}
        locale={{ emptyText: q.isPending ? <span /> : t('common.noData') }}
        columns={[
          favoriteColumn<Space>({ title: t('common.favorite'), of: { type: 'SPACE', brokerName: broker, brokerType: 'TARANTOOL' }, isFavorite: (r) => r.isFavorite === true, removedText: 'removed.space' }),
          { key: 'name', title: t('spaces.name'), render: (_v, r) => <Link to={tarantoolPaths.tuples(broker, r.name ?? '')}>{r.name}</Link> },
          { key: 'tuples', title: t('spaces.tuples'), render: (_v, r) => r.tupleCount ?? 0 },
          {
            key: 'actions',
            width: 60,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) =>
              roles.can('canEditTarantoolSpace') && !isSystemSpace(r.name ?? '') ? (
                <RowButton label={t('spaces.delete', { spaceName: r.name ?? '' })} icon={<DeleteOutlined />} danger onClick={() => remove(r, document.activeElement instanceof HTMLElement ? document.activeElement : null)} />
              ) : null,
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

export default function SpacesPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Spaces broker={name} />
    </BrokerSection>
  );
}
