// The cluster summary ("brokers"): the cluster's statistics, read again
// every 5 s while shown, and its node table.
import { StarFilled } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Table, Tooltip } from 'antd';
import { Link, useNavigate } from 'react-router';
import { getKafkaBrokerStats, getKafkaNodes } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { useCluster } from '../cluster';
import { kafkaKeys } from '../keys';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { ReadState, Stat, StatGroup } from '../ui';
import { nodeRows, summaryFigures, type NodeRow } from './nodes';

export const STATS_EVERY_MS = 5000;

export function useClusterStats(cluster: string, refetch = true) {
  return useQuery({
    queryKey: kafkaKeys.stats(cluster),
    queryFn: () => getKafkaBrokerStats({ brokerName: cluster }),
    refetchInterval: refetch ? STATS_EVERY_MS : false,
    refetchOnMount: 'always',
  });
}

export function useClusterNodes(cluster: string) {
  return useQuery({ queryKey: kafkaKeys.nodes(cluster), queryFn: () => getKafkaNodes({ brokerName: cluster }), refetchOnMount: 'always' });
}

function Summary() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const stats = useClusterStats(cluster.name);
  const nodes = useClusterNodes(cluster.name);
  const f = summaryFigures(stats.data);
  const rows = nodeRows(stats.data, nodes.data);
  const mayOpen = cluster.can('canViewBrokerDirectoryLog') || cluster.can('canViewBrokerConfig') || cluster.can('canViewBrokerMetrics');
  const na = t('common.na');

  return (
    <div className="zevu-kafka-summary" data-screen="kafka-summary">
      <ReadState pending={stats.isPending} error={stats.error} onRetry={() => void stats.refetch()}>
        <StatGroup title={t('summary.uptime')}>
          <Stat name="brokerCount" label={t('summary.brokerCount')}>{f.brokerCount ?? na}</Stat>
          <Stat name="controller" label={t('summary.activeController')} tone={f.controller === undefined ? 'error' : undefined}>
            {f.controller === undefined ? <span role="alert">{t('summary.noController')}</span> : f.controller}
          </Stat>
          <Stat name="version" label={t('summary.version')}>{f.version || na}</Stat>
        </StatGroup>
        <StatGroup title={t('summary.partitions')}>
          <Stat name="online" label={t('summary.online')} tone={f.offline > 0 ? 'error' : undefined}>
            {f.online}
            {t('summary.of')}
            {f.online + f.offline}
          </Stat>
          <Stat name="urp" label={<Tooltip title={t('summary.urpTip')}><span>{t('summary.urp')}</span></Tooltip>} tone={f.urp !== 0 ? 'error' : undefined}>
            {f.urp}
          </Stat>
          <Stat name="inSync" label={t('summary.inSync')} tone={f.outOfSync === 0 ? 'success' : undefined}>
            {f.inSync}
            {t('summary.of')}
            {f.inSync + f.outOfSync}
          </Stat>
          <Stat name="outOfSync" label={t('summary.outOfSync')}>{f.outOfSync}</Stat>
        </StatGroup>
      </ReadState>
      <Table<NodeRow>
        className="zevu-kafka-nodes"
        size="small"
        rowKey="id"
        loading={nodes.isPending || stats.isPending}
        dataSource={rows}
        pagination={false}
        locale={{ emptyText: t('summary.noDiskUsage') }}
        rowClassName={() => (mayOpen ? 'zevu-kafka-clickable-row' : '')}
        onRow={(r) => ({ onClick: mayOpen ? () => navigate(kafkaPaths.node(cluster.name, r.id)) : undefined })}
        columns={[
          {
            key: 'id',
            title: t('summary.brokerId'),
            render: (_v, r) => (
              <>
                <Link to={kafkaPaths.node(cluster.name, r.id)} onClick={(e) => e.stopPropagation()}>
                  {r.id}
                </Link>
                {r.id === f.controller ? (
                  <Tooltip title={t('summary.controllerMark')}>
                    <StarFilled className="zevu-kafka-controller" aria-label={t('summary.controllerMark')} role="img" />
                  </Tooltip>
                ) : null}
              </>
            ),
          },
          { key: 'size', title: t('summary.segmentSize'), render: (_v, r) => (r.segmentSize === undefined ? na : formatBytes(r.segmentSize)) },
          { key: 'count', title: t('summary.segmentCount'), render: (_v, r) => r.segmentCount ?? na },
          { key: 'port', title: t('summary.port'), render: (_v, r) => r.port ?? '' },
          { key: 'host', title: t('summary.host'), render: (_v, r) => r.host ?? '' },
        ]}
      />
    </div>
  );
}

export default function SummaryPage() {
  return (
    <BrokerSection>
      <Summary />
    </BrokerSection>
  );
}
