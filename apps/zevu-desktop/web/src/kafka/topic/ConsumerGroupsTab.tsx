// The consumer groups that read a topic.
import { Table, Tag } from 'antd';
import { Link } from 'react-router';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { LoadFailed } from '../../shared/LoadFailed';
import { useTopicGroups } from './queries';

export function StateTag({ state }: { state?: string }) {
  const tone = state === 'STABLE' ? 'success' : state === 'DEAD' ? 'error' : state === 'EMPTY' ? 'plain' : 'warning';
  return state ? <Tag className={`zevu-kafka-state zevu-kafka-mark-${tone}`}>{state}</Tag> : null;
}

export function ConsumerGroupsTab({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const q = useTopicGroups(cluster, topic);
  return (
    <div className="zevu-kafka-topic-groups" data-screen="kafka-topic-groups">
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Model<'KafkaConsumerGroup'>>
        size="small"
        rowKey="groupId"
        loading={q.isPending}
        dataSource={q.data ?? []}
        pagination={false}
        locale={{ emptyText: t('topicGroups.empty') }}
        columns={[
          { key: 'id', title: t('topicGroups.id'), render: (_v, g) => <Link to={kafkaPaths.group(cluster, g.groupId)}>{g.groupId}</Link> },
          { key: 'members', title: t('topicGroups.members'), render: (_v, g) => g.members ?? 0 },
          { key: 'behind', title: t('topicGroups.behind'), render: (_v, g) => g.messagesBehind ?? 0 },
          { key: 'coordinator', title: t('topicGroups.coordinator'), render: (_v, g) => g.coordinator?.id ?? 0 },
          { key: 'state', title: t('topicGroups.state'), render: (_v, g) => <StateTag state={g.state} /> },
        ]}
      />
    </div>
  );
}
