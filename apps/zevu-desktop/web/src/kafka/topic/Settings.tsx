// A topic's settings: every key with its value; a value other than its
// default is highlighted and shows the default beside it.
import { Table } from 'antd';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { LoadFailed } from '../../shared/LoadFailed';
import { kafkaTexts } from '../texts';
import { useTopicConfigs } from './queries';

type Config = Model<'TopicConfig'>;

export const isChanged = (c: Config) => c.defaultValue !== undefined && c.value !== c.defaultValue;

export function Settings({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const q = useTopicConfigs(cluster, topic);
  return (
    <div className="zevu-kafka-settings" data-screen="kafka-topic-settings">
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Config>
        size="small"
        rowKey="name"
        loading={q.isPending}
        dataSource={q.error ? [] : (q.data ?? [])}
        pagination={false}
        locale={{ emptyText: t('settings.empty') }}
        rowClassName={(c) => (isChanged(c) ? 'zevu-kafka-changed' : '')}
        columns={[
          { key: 'name', title: t('settings.key'), dataIndex: 'name' },
          { key: 'value', title: t('settings.value'), render: (_v, c) => (isChanged(c) ? <strong data-changed="true">{c.value}</strong> : c.value) },
          { key: 'default', title: t('settings.defaultValue'), render: (_v, c) => (isChanged(c) ? c.defaultValue : '') },
        ]}
      />
    </div>
  );
}
