// One node of the cluster ("brokers/:brokerId"): its size figures and the
// tabs "Директория логов" (default), "Конфигурация" and "Метрики".
import { EditOutlined } from '@ant-design/icons';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Input, Space, Table, Tabs, Tooltip } from 'antd';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getAllKafkaNodesLogdirs, getKafkaBrokerConfig, getKafkaNodeMetrics, updateKafkaNodeConfigByName } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { PayloadViewer } from '../../editor';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { useCluster } from '../cluster';
import { kafkaKeys } from '../keys';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { ReadState, Stat, StatGroup } from '../ui';
import { logdirRow, nodeRows, SAVED_READ_LIMIT_MS, savedConfigInterval, shownConfigs, type ConfigEntry, type SavedConfig } from './nodes';
import { useClusterNodes, useClusterStats } from './SummaryPage';

type Tab = 'logdirs' | 'configs' | 'metrics';

function Logdirs({ cluster, id }: { cluster: string; id: number }) {
  const t = useTexts(kafkaTexts);
  const q = useQuery({ queryKey: kafkaKeys.node(cluster, id, 'logdirs'), queryFn: () => getAllKafkaNodesLogdirs({ brokerName: cluster, nodes: [id] }) });
  if (q.error) return <ReadState pending={false} error={q.error} onRetry={() => void q.refetch()} />;
  return (
    <Table
      className="zevu-kafka-logdirs"
      size="small"
      rowKey="name"
      loading={q.isPending}
      pagination={false}
      dataSource={(q.data ?? []).map(logdirRow)}
      locale={{ emptyText: t('node.noLogdirs') }}
      columns={[
        { key: 'name', title: t('node.name'), dataIndex: 'name' },
        { key: 'error', title: t('node.error'), dataIndex: 'error' },
        { key: 'topics', title: t('node.topics'), dataIndex: 'topics' },
        { key: 'partitions', title: t('node.partitions'), dataIndex: 'partitions' },
      ]}
    />
  );
}

function ConfigValue({ cluster, id, entry, editable, onSaved }: { cluster: string; id: number; entry: ConfigEntry; editable: boolean; onSaved: (value: string) => void }) {
  const t = useTexts(kafkaTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const [draft, setDraft] = useState<string | null>(null);
  const save = useMutation({
    mutationFn: (value: string) => updateKafkaNodeConfigByName({ brokerName: cluster, id, name: entry.name, kafkaNodeConfigItem: { value } }),
    meta: { silent: true },
    onSuccess: (_data, value) => {
      showSuccess(t('node.saved', { name: entry.name }));
      setDraft(null);
      onSaved(value);
      void readAnew(qc, kafkaKeys.node(cluster, id, 'configs'));
    },
    onError: fail,
  });
  if (draft === null) {
    return (
      <Space className="zevu-kafka-config-value">
        <span>{entry.isSensitive ? '****' : entry.value}</span>
        {editable && !entry.isReadOnly ? (
          <Tooltip title={t('node.edit', { name: entry.name })}>
            <Button size="small" type="text" icon={<EditOutlined />} aria-label={t('node.edit', { name: entry.name })} onClick={() => setDraft(entry.value)} />
          </Tooltip>
        ) : null}
      </Space>
    );
  }
  return (
    <Space className="zevu-kafka-config-edit">
      <Input size="small" aria-label={t('node.editValue', { name: entry.name })} value={draft} onChange={(e) => setDraft(e.target.value)} style={{ width: 260 }} />
      <Button
        size="small"
        type="primary"
        loading={save.isPending}
        onClick={() => confirmDialog({ message: t('node.confirmEdit'), onConfirm: () => save.mutateAsync(draft).then(() => undefined, () => undefined) })}
      >
        {t('common.save')}
      </Button>
      <Button size="small" onClick={() => setDraft(null)}>
        {t('common.cancel')}
      </Button>
    </Space>
  );
}

const SOURCES = [
  'DYNAMIC_TOPIC_CONFIG', 'DYNAMIC_BROKER_LOGGER_CONFIG', 'DYNAMIC_BROKER_CONFIG', 'DYNAMIC_DEFAULT_BROKER_CONFIG', 'STATIC_BROKER_CONFIG', 'DEFAULT_CONFIG', 'UNKNOWN',
] as const satisfies readonly Model<'ConfigSource'>[];

function Configs({ cluster, id }: { cluster: string; id: number }) {
  const t = useTexts(kafkaTexts);
  const c = useCluster();
  const [search, setSearch] = useState('');
  const [saved, setSaved] = useState<SavedConfig | null>(null);
  const q = useQuery({
    queryKey: kafkaKeys.node(cluster, id, 'configs'),
    queryFn: () => getKafkaBrokerConfig({ brokerName: cluster, id }),
    refetchOnMount: 'always',
    refetchInterval: (query) => savedConfigInterval(query.state.data, saved),
  });
  const editable = c.may('canUpdateBrokerConfig');
  if (q.error) return <ReadState pending={false} error={q.error} onRetry={() => void q.refetch()} />;
  return (
    <>
      <div className="zevu-kafka-toolbar">
        <Input.Search allowClear aria-label={t('node.searchKey')} placeholder={t('node.searchKey')} style={{ width: 350 }} value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <Table<ConfigEntry>
        className="zevu-kafka-configs"
        size="small"
        tableLayout="fixed"
        rowKey="name"
        loading={q.isPending}
        dataSource={shownConfigs(q.data, search)}
        pagination={{ pageSize: 50, showSizeChanger: false, hideOnSinglePage: true }}
        locale={{ emptyText: t('node.noConfigs') }}
        columns={[
          { key: 'name', title: t('node.key'), dataIndex: 'name', width: '32%' },
          { key: 'value', title: t('node.value'), render: (_v, e) => <ConfigValue cluster={cluster} id={id} entry={e} editable={editable} onSaved={(value) => setSaved({ name: e.name, value, until: Date.now() + SAVED_READ_LIMIT_MS })} /> },
          {
            key: 'source',
            title: (
              <Tooltip title={<div className="zevu-kafka-sources">{SOURCES.map((s) => <div key={s}>{t(`node.sources.${s}`)}</div>)}</div>}>
                <span tabIndex={0}>{t('node.source')}</span>
              </Tooltip>
            ),
            dataIndex: 'source',
            width: 270,
          },
        ]}
      />
    </>
  );
}

function Metrics({ cluster, id }: { cluster: string; id: number }) {
  const t = useTexts(kafkaTexts);
  const q = useQuery({ queryKey: kafkaKeys.node(cluster, id, 'metrics'), queryFn: () => getKafkaNodeMetrics({ brokerName: cluster, id }) });
  const empty = !q.data || (!(q.data.metrics?.length) && q.data.segmentCount === undefined && q.data.segmentSize === undefined);
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()} empty={empty ? t('node.noMetrics') : false}>
      <PayloadViewer text={JSON.stringify(q.data ?? {})} schemaType="JSON" height={500} ariaLabel={t('node.metricsLabel', { id })} />
    </ReadState>
  );
}

function Node() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const params = useParams();
  const id = Number(params.brokerId);
  const tab: Tab = params['*'] === 'configs' ? 'configs' : params['*'] === 'metrics' ? 'metrics' : 'logdirs';
  const stats = useClusterStats(cluster.name, false);
  const nodes = useClusterNodes(cluster.name);
  const row = nodeRows(stats.data, nodes.data).find((r) => r.id === id);
  const na = t('common.na');
  const allowed: Record<Tab, boolean> = {
    logdirs: cluster.can('canViewBrokerDirectoryLog'),
    configs: cluster.can('canViewBrokerConfig'),
    metrics: cluster.can('canViewBrokerMetrics'),
  };
  return (
    <div className="zevu-kafka-node" data-screen="kafka-node" data-tab={tab}>
      <div className="zevu-kafka-topic-head">
        <h3>{t('node.title', { id: params.brokerId ?? '' })}</h3>
      </div>
      <StatGroup>
        <Stat label={t('summary.segmentSize')}>{row?.segmentSize === undefined ? na : formatBytes(row.segmentSize)}</Stat>
        <Stat label={t('summary.segmentCount')}>{row?.segmentCount ?? na}</Stat>
        <Stat label={t('summary.port')}>{row?.port ?? na}</Stat>
        <Stat label={t('summary.host')}>{row?.host ?? na}</Stat>
      </StatGroup>
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(kafkaPaths.node(cluster.name, id, k === 'logdirs' ? undefined : (k as 'configs' | 'metrics')))}
        destroyOnHidden
        items={[
          { key: 'logdirs', label: t('node.logdirs'), disabled: !allowed.logdirs, children: allowed.logdirs ? <Logdirs cluster={cluster.name} id={id} /> : null },
          { key: 'configs', label: t('node.configs'), disabled: !allowed.configs, children: allowed.configs ? <Configs cluster={cluster.name} id={id} /> : null },
          { key: 'metrics', label: t('node.metrics'), disabled: !allowed.metrics, children: allowed.metrics ? <Metrics cluster={cluster.name} id={id} /> : null },
        ]}
      />
    </div>
  );
}

export default function NodePage() {
  return (
    <BrokerSection>
      <Node />
    </BrokerSection>
  );
}
