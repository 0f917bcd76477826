// One consumer group ("consumer-groups/:consumerGroupID"): its figures and
// its topics, each expanding into its partitions. A group that is gone
// sends the page back to the list.
import { Button, Input, Space, Table } from 'antd';
import { useEffect, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import type { Model } from '../../api/models';
import { isResponseError } from '../../api/runtime';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { useCluster } from '../cluster';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { StateTag } from '../topic/ConsumerGroupsTab';
import { ReadState, Stat, StatGroup } from '../ui';
import { groupTopics } from './groups';
import { ResetDialog, useGroup } from './ResetDialog';
import { useDeleteGroup } from './useDeleteGroup';

type Partition = Model<'KafkaConsumerGroupTopicPartition'>;

function Group() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const id = useParams().consumerGroupID ?? '';
  const q = useGroup(cluster.name, id);
  const [search, setSearch] = useState('');
  const [resetting, setResetting] = useState(false);
  const back = () => navigate(kafkaPaths.groups(cluster.name));
  const remove = useDeleteGroup(cluster.name, back);
  const gone = isResponseError(q.error) && q.error.response.status === 404;
  useEffect(() => {
    if (gone) back();
  }, [gone]); // eslint-disable-line react-hooks/exhaustive-deps
  const g = q.data;
  const topics = groupTopics(g?.partitions).filter((x) => x.topic.toLowerCase().includes(search.trim().toLowerCase()));
  return (
    <div className="zevu-kafka-group" data-screen="kafka-group">
      <div className="zevu-kafka-topic-head">
        <h3>{t('group.title', { id })}</h3>
        <Space className="zevu-kafka-toolbar-end">
          <Button disabled={cluster.isReadOnly || !g} onClick={() => setResetting(true)}>
            {t('groups.reset')}
          </Button>
          <Button danger disabled={cluster.isReadOnly || !g} onClick={() => remove(id)}>
            {t('groups.delete')}
          </Button>
        </Space>
      </div>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <StatGroup>
          <Stat label={t('group.state')}><StateTag state={g?.state} /></Stat>
          <Stat label={t('group.members')}>{g?.members ?? 0}</Stat>
          <Stat label={t('group.topics')}>{g?.topics ?? 0}</Stat>
          <Stat label={t('group.partitions')}>{g?.partitions?.length ?? 0}</Stat>
          <Stat label={t('group.coordinator')}>{g?.coordinator?.id ?? 0}</Stat>
          <Stat label={t('group.lag')}>{g?.messagesBehind ?? 0}</Stat>
        </StatGroup>
        <div className="zevu-kafka-toolbar">
          <Input.Search allowClear style={{ width: 350 }} placeholder={t('group.search')} aria-label={t('group.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
        <Table
          size="small"
          rowKey="topic"
          dataSource={topics}
          pagination={false}
          locale={{ emptyText: t('group.empty') }}
          expandable={{
            expandedRowRender: (row) => (
              <Table<Partition>
                size="small"
                rowKey="partition"
                dataSource={row.partitions}
                pagination={false}
                columns={[
                  { key: 'partition', title: t('group.partition'), dataIndex: 'partition' },
                  { key: 'consumer', title: t('group.consumerId'), render: (_v, p) => p.consumerId ?? '' },
                  { key: 'host', title: t('group.host'), render: (_v, p) => p.host ?? '' },
                  { key: 'behind', title: t('group.behind'), render: (_v, p) => p.messagesBehind ?? 0 },
                  { key: 'current', title: t('group.currentOffset'), render: (_v, p) => p.currentOffset ?? '' },
                  { key: 'end', title: t('group.endOffset'), render: (_v, p) => p.endOffset ?? '' },
                ]}
              />
            ),
          }}
          columns={[
            { key: 'topic', title: t('group.topic'), render: (_v, row) => <Link to={kafkaPaths.topic(cluster.name, row.topic)}>{row.topic}</Link> },
            { key: 'behind', title: t('group.behind'), dataIndex: 'behind' },
          ]}
        />
      </ReadState>
      {resetting ? <ResetDialog cluster={cluster.name} group={id} onClose={() => setResetting(false)} /> : null}
    </div>
  );
}

export default function GroupPage() {
  return (
    <BrokerSection>
      <Group />
    </BrokerSection>
  );
}
