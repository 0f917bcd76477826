// The cluster's ksqlDB: the tabs "Потоки", "Таблицы" and "Запросы" (paged
// and sorted on the server: "tab", "page", "perPage", "q", "sortDirection"
// in the address), the warnings of a list answer, and the sidebars
// "Запрос" and "Запуск скрипта".
import { DeleteOutlined, MoreOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Alert, Button, Dropdown, Input, Modal, Pagination, Table, Tabs, Tag } from 'antd';
import type { SortOrder as TableSortOrder } from 'antd/es/table/interface';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { deleteQuery, deleteStream, deleteTable, getQueries, getStreams, getTables, pauseQuery, resumeQuery } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { componentKeys } from '../keys';
import { componentPaths, type KsqlKind } from '../paths';
import { componentTexts } from '../texts';
import { ComponentSection, useComponentList, useQuestion } from '../ui';
import { queryActions, sortOrder, stateKey, type KsqlQuery, type QueryAction } from './ksql';
import { LiveQueryDrawer } from './LiveQueryDrawer';
import { ScriptDrawer } from './ScriptDrawer';
import '../components.css';

type Resource = Model<'KsqlResourceDto'>;
const KINDS: readonly KsqlKind[] = ['streams', 'tables', 'queries'];

function Warnings({ warnings }: { warnings: readonly string[] | undefined }) {
  const t = useTexts(componentTexts);
  const [open, setOpen] = useState(false);
  if (!warnings?.length) return null;
  return (
    <>
      <Alert
        className="zevu-kafka-ksql-warnings"
        type="warning"
        showIcon
        message={t('ksql.warnings', { count: warnings.length })}
        action={
          <Button size="small" onClick={() => setOpen(true)}>
            {t('ksql.showWarnings')}
          </Button>
        }
      />
      <Modal open={open} title={t('ksql.warningsTitle')} onCancel={() => setOpen(false)} footer={<Button onClick={() => setOpen(false)}>{t('ksql.close')}</Button>} className="zevu-kafka-ksql-warnings-dialog">
        <ul>
          {warnings.map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ul>
      </Modal>
    </>
  );
}

const tableSort = (v: string | null): TableSortOrder => (sortOrder(v) === 'DESC' ? 'descend' : 'ascend');

function Resources({ kind }: { kind: 'streams' | 'tables' }) {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const list = useComponentList();
  const [ask, question] = useQuestion();
  const direction = sortOrder(list.params.get('sortDirection'));
  const query = { brokerName: cluster.name, page: list.page, perPage: list.perPage, sortOrder: direction, ...(list.q ? { search: list.q } : {}) };
  const read = useQuery({
    queryKey: componentKeys.ksqlList(cluster.name, kind, query),
    queryFn: () => (kind === 'streams' ? getStreams(query) : getTables(query)),
    placeholderData: (p) => p,
    refetchOnMount: 'always',
  });
  const editable = cluster.may('canEditKsqlDbKafkaBroker');
  const remove = (name: string) =>
    ask({
      text: kind === 'streams' ? t('ksql.deleteStreamAsk', { streamName: name }) : t('ksql.deleteTableAsk', { tableName: name }),
      run: async () => {
        if (kind === 'streams') await deleteStream({ brokerName: cluster.name, streamName: name });
        else await deleteTable({ brokerName: cluster.name, tableName: name });
        showSuccess(kind === 'streams' ? t('ksql.streamDeleted') : t('ksql.tableDeleted'));
        void readAnew(qc, componentKeys.ksql(cluster.name));
      },
    });
  return (
    <div data-screen={`kafka-ksql-${kind}`}>
      <Warnings warnings={read.data?.warnings} />
      {read.error ? <LoadFailed error={read.error} onRetry={() => void read.refetch()} /> : null}
      <Table<Resource>
        size="small"
        rowKey="name"
        className={`zevu-kafka-ksql-table zevu-kafka-ksql-${kind}`}
        loading={read.isPending}
        dataSource={read.error ? [] : (read.data?.items ?? [])}
        pagination={false}
        locale={{ emptyText: kind === 'streams' ? t('ksql.noStreams') : t('ksql.noTables') }}
        onRow={(r) => ({ onClick: () => navigate(componentPaths.ksqlItem(cluster.name, kind, r.name ?? '')), className: 'zevu-clickable-row' })}
        onChange={(_p, _f, sorter) => {
          const order = Array.isArray(sorter) ? sorter[0]?.order : sorter.order;
          list.set({ sortDirection: order === 'descend' ? 'DESC' : 'ASC', page: 1 });
        }}
        columns={[
          {
            key: 'name',
            title: t('ksql.name'),
            sorter: true,
            sortOrder: tableSort(list.params.get('sortDirection')),
            sortDirections: ['ascend', 'descend', 'ascend'],
            render: (_v, r) => (
              <a href={componentPaths.ksqlItem(cluster.name, kind, r.name ?? '')} onClick={(e) => e.preventDefault()} className="zevu-kafka-ksql-name" title={r.name}>
                {r.name}
              </a>
            ),
          },
          { key: 'topic', title: t('ksql.topic'), render: (_v, r) => r.topic },
          { key: 'format', title: t('ksql.format'), render: (_v, r) => r.valueFormat },
          { key: 'reads', title: t('ksql.reads'), render: (_v, r) => r.reads ?? 0 },
          { key: 'writes', title: t('ksql.writes'), render: (_v, r) => r.writes ?? 0 },
          {
            key: 'delete',
            width: 50,
            title: <span className="zevu-sr-only">{t('ksql.delete')}</span>,
            render: (_v, r) =>
              editable && r.name ? (
                <Button
                  type="text"
                  size="small"
                  danger
                  icon={<DeleteOutlined />}
                  aria-label={t('ksql.deleteNamed', { name: r.name })}
                  title={t('ksql.deleteNamed', { name: r.name })}
                  onClick={(e) => {
                    e.stopPropagation();
                    remove(r.name ?? '');
                  }}
                />
              ) : null,
          },
        ]}
      />
      <Pagination className="zevu-kafka-pager" current={list.page} pageSize={list.perPage} hideOnSinglePage showSizeChanger total={(read.data?.pageCount ?? 1) * list.perPage} onChange={(p, size) => list.set({ page: size !== list.perPage ? 1 : p, perPage: size })} />
      {question}
    </div>
  );
}

const ACTION_LABEL = { pause: 'ksql.pause', resume: 'ksql.resume', delete: 'ksql.delete' } as const;

function Queries() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const fail = useFailure();
  const list = useComponentList();
  const [ask, question] = useQuestion();
  const query = { brokerName: cluster.name, page: list.page, perPage: list.perPage, sortOrder: sortOrder(list.params.get('sortDirection')), ...(list.q ? { search: list.q } : {}) };
  const read = useQuery({ queryKey: componentKeys.ksqlList(cluster.name, 'queries', query), queryFn: () => getQueries(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  const editable = cluster.may('canEditKsqlDbKafkaBroker');
  const refresh = () => readAnew(qc, componentKeys.ksql(cluster.name));
  const act = async (q: KsqlQuery, action: QueryAction) => {
    const id = q.id ?? '';
    if (action === 'delete') {
      ask({
        text: t('ksql.deleteQueryAsk', { queryName: id }),
        run: async () => {
          await deleteQuery({ brokerName: cluster.name, queryId: id });
          showSuccess(t('ksql.queryDeleted'));
          void refresh();
        },
      });
      return;
    }
    try {
      if (action === 'pause') {
        await pauseQuery({ brokerName: cluster.name, queryId: id });
        showSuccess(t('ksql.paused'));
      } else {
        await resumeQuery({ brokerName: cluster.name, queryId: id });
        showSuccess(t('ksql.resumed'));
      }
    } catch (e) {
      fail(e);
    }
    void refresh();
  };
  return (
    <div data-screen="kafka-ksql-queries">
      <Warnings warnings={read.data?.warnings} />
      {read.error ? <LoadFailed error={read.error} onRetry={() => void read.refetch()} /> : null}
      <Table<KsqlQuery>
        size="small"
        rowKey="id"
        className="zevu-kafka-ksql-table zevu-kafka-ksql-queries"
        loading={read.isPending}
        dataSource={read.error ? [] : (read.data?.items ?? [])}
        pagination={false}
        locale={{ emptyText: t('ksql.noQueries') }}
        onRow={(q) => ({ onClick: () => navigate(componentPaths.ksqlItem(cluster.name, 'queries', q.id ?? '')), className: 'zevu-clickable-row' })}
        columns={[
          {
            key: 'name',
            title: t('ksql.name'),
            render: (_v, q) => (
              <a href={componentPaths.ksqlItem(cluster.name, 'queries', q.id ?? '')} onClick={(e) => e.preventDefault()} className="zevu-kafka-ksql-name" title={q.id}>
                {q.id}
              </a>
            ),
          },
          { key: 'type', title: t('ksql.type'), render: (_v, q) => q.type },
          { key: 'state', title: t('ksql.state'), render: (_v, q) => <Tag data-state={q.state ?? ''}>{t(`ksql.states.${stateKey(q.state)}`)}</Tag> },
          {
            key: 'menu',
            width: 50,
            title: <span className="zevu-sr-only">{t('actions')}</span>,
            render: (_v, q) => {
              const actions = editable ? queryActions(q) : [];
              if (!actions.length) return null;
              return (
                <span onClick={(e) => e.stopPropagation()}>
                  <Dropdown
                    trigger={['click']}
                    menu={{
                      items: actions.map((a) => ({ key: a, label: t(ACTION_LABEL[a]), danger: a === 'delete' })),
                      onClick: ({ key }) => {
                        const action = actions.find((a) => a === key);
                        if (action) void act(q, action);
                      },
                    }}
                  >
                    <Button type="text" size="small" icon={<MoreOutlined />} aria-label={t('rowActions', { name: q.id })} className="zevu-kafka-row-menu" />
                  </Dropdown>
                </span>
              );
            },
          },
        ]}
      />
      <Pagination className="zevu-kafka-pager" current={list.page} pageSize={list.perPage} hideOnSinglePage showSizeChanger total={(read.data?.pageCount ?? 1) * list.perPage} onChange={(p, size) => list.set({ page: size !== list.perPage ? 1 : p, perPage: size })} />
      {question}
    </div>
  );
}

function Ksql() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const qc = useQueryClient();
  const list = useComponentList();
  const tab = KINDS.find((k) => k === list.params.get('tab')) ?? 'streams';
  const [drawer, setDrawer] = useState<'query' | 'script' | null>(null);
  const editable = cluster.may('canEditKsqlDbKafkaBroker');
  return (
    <div className="zevu-kafka-ksql" data-screen="kafka-ksql">
      <div className="zevu-kafka-component-head">
        <Input.Search allowClear style={{ width: 300 }} placeholder={t('ksql.search')} aria-label={t('ksql.search')} value={list.search} onChange={(e) => list.setSearch(e.target.value)} />
        <span className="zevu-kafka-sr-add zevu-kafka-tabs-head">
          <Button onClick={() => setDrawer('query')}>{t('ksql.query')}</Button>
          {editable ? (
            <Button type="primary" onClick={() => setDrawer('script')}>
              {t('ksql.script')}
            </Button>
          ) : null}
        </span>
      </div>
      <Tabs
        activeKey={tab}
        onChange={(k) => list.set({ tab: k === 'streams' ? undefined : k, page: undefined, q: undefined, sortDirection: undefined })}
        items={[
          { key: 'streams', label: t('ksql.streams'), children: tab === 'streams' ? <Resources kind="streams" /> : null },
          { key: 'tables', label: t('ksql.tables'), children: tab === 'tables' ? <Resources kind="tables" /> : null },
          { key: 'queries', label: t('ksql.queries'), children: tab === 'queries' ? <Queries /> : null },
        ]}
      />
      <LiveQueryDrawer open={drawer === 'query'} onClose={() => setDrawer(null)} cluster={cluster.name} />
      <ScriptDrawer open={drawer === 'script'} onClose={() => setDrawer(null)} cluster={cluster.name} onRan={() => void readAnew(qc, componentKeys.ksql(cluster.name))} />
    </div>
  );
}

export default function KsqlPage() {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasKsqlDbConfigured} missing={t('notConfigured.ksql')}>
      <Ksql />
    </ComponentSection>
  );
}
