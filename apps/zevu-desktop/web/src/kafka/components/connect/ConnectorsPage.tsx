// The cluster's Kafka Connect connectors: paged on the server ("page",
// "perPage", "q" in the address), each row's actions, and the wizard
// "Создание соединения".
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Input, Pagination, Table, Tag } from 'antd';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { getActiveConnectors } from '../../../api/gen/operations';
import { useTexts } from '../../../i18n';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { componentKeys } from '../keys';
import { componentPaths } from '../paths';
import { componentTexts } from '../texts';
import { ComponentSection, useComponentList } from '../ui';
import { settlingInterval, type Connector } from './connect';
import { ConnectorMenu } from './ConnectorMenu';
import { CreateConnectorDrawer } from './CreateConnectorDrawer';
import { StatusTag } from './StatusTag';
import '../components.css';

function Connectors() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const list = useComponentList();
  const [creating, setCreating] = useState(false);
  const query = { brokerName: cluster.name, page: list.page, perPage: list.perPage, ...(list.q ? { search: list.q } : {}) };
  const connectors = useQuery({ queryKey: componentKeys.connectors(cluster.name, query), queryFn: () => getActiveConnectors(query), placeholderData: (p) => p, refetchOnMount: 'always', refetchInterval: (q) => settlingInterval(q.state.data?.connectors) });
  const editable = cluster.may('canEditKafkaConnectKafkaBroker');
  const rows = connectors.error ? [] : (connectors.data?.connectors ?? []);

  return (
    <div className="zevu-kafka-connect" data-screen="kafka-connect-list">
      <div className="zevu-kafka-component-head">
        <Input.Search allowClear style={{ width: 300 }} placeholder={t('connect.search')} aria-label={t('connect.search')} value={list.search} onChange={(e) => list.setSearch(e.target.value)} />
        {editable ? (
          <Button type="primary" className="zevu-kafka-sr-add" onClick={() => setCreating(true)}>
            {t('connect.add')}
          </Button>
        ) : null}
      </div>
      {connectors.error ? <LoadFailed error={connectors.error} onRetry={() => void connectors.refetch()} /> : null}
      <Table<Connector>
        size="small"
        rowKey="name"
        className="zevu-kafka-connect-table"
        loading={connectors.isFetching && !connectors.data}
        dataSource={rows}
        pagination={false}
        locale={{ emptyText: t('connect.empty') }}
        onRow={(c) => ({ onClick: () => navigate(componentPaths.connector(cluster.name, c.name ?? '')), className: 'zevu-clickable-row' })}
        columns={[
          { key: 'type', title: t('connect.type'), width: 90, render: (_v, c) => (c.type ? <Tag>{c.type}</Tag> : null) },
          {
            key: 'name',
            title: t('connect.name'),
            render: (_v, c) => (
              <a href={componentPaths.connector(cluster.name, c.name ?? '')} onClick={(e) => e.preventDefault()}>
                {c.name}
              </a>
            ),
          },
          { key: 'class', title: t('connect.className'), render: (_v, c) => <span className="zevu-kafka-connect-class">{c.className}</span> },
          { key: 'topics', title: t('connect.topics'), render: (_v, c) => (c.topics ?? []).map((tp) => <Tag key={tp}>{tp}</Tag>) },
          { key: 'status', title: t('connect.status'), width: 130, render: (_v, c) => <StatusTag status={c.status} /> },
          { key: 'tasks', title: t('connect.tasks'), width: 80, render: (_v, c) => c.tasksCount ?? 0 },
          {
            key: 'actions',
            width: 50,
            title: <span className="zevu-sr-only">{t('actions')}</span>,
            render: (_v, c) => (editable && c.name ? <ConnectorMenu cluster={cluster.name} name={c.name} status={c.status} /> : null),
          },
        ]}
      />
      <Pagination
        className="zevu-kafka-pager"
        current={list.page}
        pageSize={list.perPage}
        total={(connectors.data?.pageCount ?? 1) * list.perPage}
        showSizeChanger
        hideOnSinglePage
        onChange={(p, size) => list.set({ page: size !== list.perPage ? 1 : p, perPage: size })}
      />
      <CreateConnectorDrawer open={creating} onClose={() => setCreating(false)} cluster={cluster.name} onCreated={() => void readAnew(qc, componentKeys.connect(cluster.name))} />
    </div>
  );
}

export default function ConnectorsPage() {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasKafkaConnectConfigured} missing={t('notConfigured.connect')}>
      <Connectors />
    </ComponentSection>
  );
}
