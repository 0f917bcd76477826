// A topic's overview: its figures and its partition table with a clear
// button per partition (for topics with the DELETE policy).
import { ClearOutlined } from '@ant-design/icons';
import { Button, Table, Tag, Tooltip } from 'antd';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { useCluster } from '../cluster';
import { kafkaTexts } from '../texts';
import { useClearMessages } from '../topics/actions';
import { ReadState, Stat, StatGroup } from '../ui';
import { useTopicDetails } from './queries';

type Partition = Model<'Partition'>;

// The details carry each partition's replicas but not their total (the list
// entry does): count them.
export function replicaTotal(partitions: readonly Partition[] | undefined): number {
  return (partitions ?? []).reduce((n, p) => n + (p.replicas?.length ?? 0), 0);
}

export function Overview({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const c = useCluster();
  const details = useTopicDetails(cluster, topic);
  const clear = useClearMessages(cluster);
  const d = details.data;
  const policy = d?.cleanUpPolicy ?? 'UNKNOWN';
  const urp = d?.underReplicatedPartitions ?? 0;
  const mayClear = policy === 'DELETE' && d?.internal !== true && c.may('canCleaningUpTopicMessages');
  return (
    <div className="zevu-kafka-overview" data-screen="kafka-topic-overview">
      <ReadState pending={details.isPending} error={details.error} onRetry={() => void details.refetch()}>
        <StatGroup>
          <Stat name="partitions" label={t('overview.partitions')}>{d?.partitionCount ?? 0}</Stat>
          <Stat name="replication" label={t('overview.replication')}>{d?.replicationFactor ?? 0}</Stat>
          <Stat name="urp" label={t('overview.urp')} tone={urp === 0 ? 'success' : undefined}>{urp}</Stat>
          <Stat name="inSync" label={t('overview.inSync')}>
            {d?.inSyncReplicas ?? 0}
            {t('summary.of')}
            {d?.replicas ?? replicaTotal(d?.partitions)}
          </Stat>
          <Stat name="type" label={t('overview.type')}>{d?.internal ? t('overview.internal') : t('overview.external')}</Stat>
          {/* The cluster's answers carry no segment figures: not known, never 0. */}
          <Stat name="segmentSize" label={t('overview.segmentSize')}>{d?.segmentSize === undefined ? t('overview.notKnown') : formatBytes(d.segmentSize)}</Stat>
          <Stat name="segmentCount" label={t('overview.segmentCount')}>{d?.segmentCount ?? t('overview.notKnown')}</Stat>
          <Stat name="policy" label={t('overview.policy')}>{t(`overview.policies.${policy}`)}</Stat>
          <Stat name="messages" label={t('overview.messages')}>{d?.messageCount ?? 0}</Stat>
        </StatGroup>
        <Table<Partition>
          className="zevu-kafka-partitions"
          size="small"
          rowKey="partition"
          dataSource={d?.partitions ?? []}
          pagination={false}
          locale={{ emptyText: t('overview.noPartitions') }}
          columns={[
            { key: 'id', title: t('overview.partitionId'), dataIndex: 'partition' },
            {
              key: 'replicas',
              title: t('overview.replicas'),
              render: (_v, p) =>
                (p.replicas ?? []).map((r) => (
                  <Tag key={r.broker} className={r.leader ? 'zevu-kafka-mark-warning' : undefined} title={r.leader ? t('overview.leader') : undefined}>
                    {r.broker}
                    {r.leader ? ` (${t('overview.leader')})` : ''}
                  </Tag>
                )),
            },
            { key: 'first', title: t('overview.firstOffset'), dataIndex: 'offsetMin' },
            { key: 'next', title: t('overview.nextOffset'), dataIndex: 'offsetMax' },
            { key: 'count', title: t('overview.count'), render: (_v, p) => Math.max(0, p.offsetMax - p.offsetMin) },
            {
              key: 'clear',
              width: 50,
              title: <span className="zevu-sr-only">{t('common.actions')}</span>,
              render: (_v, p) =>
                mayClear ? (
                  <Tooltip title={t('overview.clear', { partition: p.partition })}>
                    <Button size="small" type="text" icon={<ClearOutlined />} aria-label={t('overview.clear', { partition: p.partition })} onClick={() => clear(topic, [p.partition])} />
                  </Tooltip>
                ) : null,
            },
          ]}
        />
      </ReadState>
    </div>
  );
}
