// The tuples of a space ("space/:spaceName/tuple"): "Назад", search, server
// pages, rows that open to their named values, deletion and "Новый кортеж"
// (neither for the server's own spaces).
import { ArrowLeftOutlined, DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Table, Tag } from 'antd';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { deleteTuple, getSpace, getTuples } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { Pager, useListParams } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { tarantoolKeys } from '../keys';
import { tarantoolPaths } from '../paths';
import { canAddTuple, isSystemSpace, namedJson, tupleKey, tupleValues } from '../tarantool';
import { tarantoolTexts } from '../texts';
import { RowButton, Search } from '../ui';
import { TupleDrawer } from './TupleDrawer';

type Tuple = Model<'TarantoolTupleDto'>;

const valuesText = (t: Tuple) => JSON.stringify(tupleValues(t));

function Tuples({ broker, spaceName }: { broker: string; spaceName: string }) {
  const t = useTexts(tarantoolTexts);
  const roles = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const list = useListParams();
  const [adding, setAdding] = useState(false);
  const space = useQuery({ queryKey: tarantoolKeys.space(broker, spaceName), queryFn: () => getSpace({ brokerName: broker, spaceName }), refetchOnMount: 'always' });
  const query = { page: list.page, perPage: list.perPage, search: list.searched };
  const q = useQuery({
    queryKey: tarantoolKeys.tuples(broker, spaceName, query),
    queryFn: () => getTuples({ brokerName: broker, spaceName, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const system = isSystemSpace(spaceName);
  const mayDelete = roles.can('canEditTarantoolTuple') && !system && !!space.data?.indexes?.length;
  const refresh = () => void readAnew(qc, tarantoolKeys.space(broker, spaceName));
  const remove = (row: Tuple, opener: HTMLElement | null) => {
    const tuple = valuesText(row);
    const key = tupleKey(space.data, row);
    if (!key) return;
    confirmDialog({
      message: t('tuples.deleteQuestion', { tuple }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteTuple({ brokerName: broker, spaceName, tarantoolDeleteTupleRequestDto: key });
          showSuccess(t('tuples.deleted'));
          refresh();
          void readAnew(qc, tarantoolKeys.spaces(broker));
        } catch (e) {
          fail(e);
        }
      },
    });
  };
  return (
    <div data-screen="tarantool-tuples" data-space={spaceName}>
      <div className="zevu-tnt-head">
        <Button icon={<ArrowLeftOutlined />} onClick={() => navigate(tarantoolPaths.spaces(broker))}>
          {t('common.back')}
        </Button>
        <h4>{t('tuples.title', { spaceName })}</h4>
        {system ? <Tag>{t('tuples.system')}</Tag> : null}
      </div>
      <div className="zevu-tnt-toolbar">
        <Search value={list.search} onChange={list.setSearch} label={t('common.search')} width={350} />
        <div className="zevu-tnt-toolbar-end">
          {canAddTuple(space.data, roles.can('canEditTarantoolTuple')) ? (
            <Button type="primary" icon={<PlusOutlined />} onClick={() => setAdding(true)} className="zevu-tnt-add-tuple">
              {t('tuples.add')}
            </Button>
          ) : null}
        </div>
      </div>
      {space.error ? <LoadFailed error={space.error} onRetry={() => void space.refetch()} /> : null}
      {q.error && !space.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Tuple>
        aria-label={t('tuples.table', { spaceName })}
        className="zevu-tnt-tuples"
        size="small"
        rowKey={valuesText}
        loading={q.isFetching}
        dataSource={q.error || space.error ? [] : (q.data?.tuples ?? [])}
        pagination={false}
        locale={{ emptyText: q.isPending ? <span /> : t('common.noData') }}
        expandable={{
          columnTitle: <span className="zevu-sr-only">{t('tuples.named')}</span>,
          expandedRowRender: (r) => (
            <pre className="zevu-tnt-json" aria-label={t('tuples.named')}>
              {namedJson(space.data, r, true)}
            </pre>
          ),
        }}
        columns={[
          { key: 'key', title: t('tuples.key'), render: (_v, r) => <span className="zevu-tnt-cell">{valuesText(r)}</span> },
          { key: 'value', title: t('tuples.value'), render: (_v, r) => <span className="zevu-tnt-cell">{namedJson(space.data, r)}</span> },
          {
            key: 'actions',
            width: 60,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) =>
              mayDelete ? (
                <RowButton label={t('tuples.delete', { tuple: valuesText(r) })} icon={<DeleteOutlined />} danger onClick={() => remove(r, document.activeElement instanceof HTMLElement ? document.activeElement : null)} />
              ) : null,
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <TupleDrawer broker={broker} space={space.data} open={adding} onClose={() => setAdding(false)} onSaved={refresh} />
    </div>
  );
}

export default function TuplesPage() {
  const { name } = useBrokerPage();
  const { spaceName = '' } = useParams();
  return (
    <BrokerSection>
      <Tuples broker={name} spaceName={spaceName} />
    </BrokerSection>
  );
}
