// A topic's page ("all-topics/:topicName"): its header with the star, the
// send button and the topic menu, and its tabs (the address's last part);
// "edit" shows the settings form.
import { DownOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Dropdown, Tabs, Tooltip } from 'antd';
import { lazy, Suspense, useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import type { Permission } from '../../shared/roles';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { FavoriteButton } from '../../shared/favorites/FavoriteButton';
import { LoadFailed } from '../../shared/LoadFailed';
import { useCluster } from '../cluster';
import { SendMessageDrawer, TopicTemplates } from '../mounts';
import { openingSearch, startMessageReads } from '../messages/reads';
import { kafkaPaths, TOPIC_TABS, type TopicTab } from '../paths';
import { kafkaTexts } from '../texts';
import { DeleteTopicDialog, useClearMessages, useRecreateTopic } from '../topics/actions';
import { ConsumerGroupsTab } from './ConsumerGroupsTab';
import { EditTopic } from './EditTopic';
import { Overview } from './Overview';
import { Schemas } from './Schemas';
import { Settings } from './Settings';
import { Statistics } from './Statistics';
import { useTopicDetails } from './queries';

const MessagesTab = lazy(() => import('../messages/MessagesTab'));

const TAB_PERMISSION: Record<TopicTab, Permission> = {
  overview: 'canViewTopicOverview',
  messages: 'canViewTopicMessages',
  schemas: 'canViewTopicSchemas',
  'consumer-groups': 'canViewTopicConsumers',
  settings: 'canViewTopicSettings',
  statistics: 'canViewTopicStatistic',
  templates: 'canViewTopicTemplates',
};

const TAB_LABEL = {
  overview: 'topic.tabs.overview',
  messages: 'topic.tabs.messages',
  schemas: 'topic.tabs.schemas',
  'consumer-groups': 'topic.tabs.consumerGroups',
  settings: 'topic.tabs.settings',
  statistics: 'topic.tabs.statistics',
  templates: 'topic.tabs.templates',
} as const;

function Topic() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const params = useParams();
  const topic = params.topicName ?? '';
  const rest = params['*'] ?? '';
  const editing = rest === 'edit';
  const tab: TopicTab = (TOPIC_TABS as readonly string[]).includes(rest) ? (rest as TopicTab) : 'overview';
  const details = useTopicDetails(cluster.name, topic);
  const clear = useClearMessages(cluster.name);
  const recreate = useRecreateTopic(cluster.name);
  const client = useQueryClient();
  const settings = useUserSettings();
  const [sending, setSending] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const internal = details.data?.internal === true;
  const locked = internal || cluster.isReadOnly;

  const menu = {
    items: [
      { key: 'edit', label: <Tooltip title={t('topic.editHint')} placement="left"><span>{t('topic.edit')}</span></Tooltip>, disabled: !cluster.can('canEditTopicSettings') },
      {
        key: 'clear',
        label: <Tooltip title={t('topic.clearHint')} placement="left"><span>{t('topic.clear')}</span></Tooltip>,
        disabled: details.data?.cleanUpPolicy !== 'DELETE' || !cluster.can('canCleaningUpTopicMessages'),
      },
      { key: 'recreate', label: t('topic.recreate'), disabled: !cluster.can('canRecreateTopic') },
      { key: 'delete', label: t('topic.delete'), danger: true, disabled: !cluster.isTopicDeletionAllowed || !cluster.can('canDeleteTopic') },
    ],
    onClick: ({ key }: { key: string }) => {
      if (key === 'edit') navigate(kafkaPaths.topic(cluster.name, topic, 'edit'));
      else if (key === 'clear') clear(topic);
      else if (key === 'recreate') recreate(topic);
      else if (key === 'delete') setDeleting(true);
    },
  };

  const body = (which: TopicTab): ReactNode => {
    if (which !== tab || !cluster.can(TAB_PERMISSION[which])) return null;
    switch (which) {
      case 'overview':
        return <Overview cluster={cluster.name} topic={topic} />;
      case 'messages':
        return (
          <Suspense fallback={null}>
            <MessagesTab cluster={cluster.name} topic={topic} />
          </Suspense>
        );
      case 'schemas':
        return <Schemas cluster={cluster.name} topic={topic} />;
      case 'consumer-groups':
        return <ConsumerGroupsTab cluster={cluster.name} topic={topic} />;
      case 'settings':
        return <Settings cluster={cluster.name} topic={topic} />;
      case 'statistics':
        return <Statistics cluster={cluster.name} topic={topic} />;
      case 'templates':
        return <TopicTemplates cluster={cluster.name} topic={topic} />;
    }
  };

  return (
    <div className="zevu-kafka-topic" data-screen="kafka-topic" data-tab={editing ? 'edit' : tab}>
      <div className="zevu-kafka-topic-head">
        <h3>{t('topic.title', { name: topic })}</h3>
        {!internal && details.data ? <FavoriteButton favorite={{ type: 'TOPIC', resourceName: topic, brokerName: cluster.name, brokerType: 'KAFKA' }} addedText="added.topic" removedText="removed.topic" /> : null}
        <div className="zevu-kafka-toolbar-end">
          <Button type="primary" disabled={locked || !cluster.can('canProduceMessage')} onClick={() => setSending(true)}>
            {t('topic.send')}
          </Button>
          <Dropdown trigger={['click']} menu={menu} disabled={locked}>
            <Button aria-label={t('topic.menu')} className="zevu-kafka-topic-menu">
              {t('topic.menu')} <DownOutlined />
            </Button>
          </Dropdown>
        </div>
      </div>
      {editing ? (
        cluster.can('canEditTopicSettings') ? <EditTopic cluster={cluster.name} topic={topic} /> : null
      ) : (
        <>
          {details.error ? <LoadFailed error={details.error} onRetry={() => void details.refetch()} /> : null}
          <Tabs
            activeKey={tab}
            onChange={(k) => {
              if (k === 'messages' && cluster.can('canViewTopicMessages')) startMessageReads(client, cluster.name, topic, settings);
              navigate(kafkaPaths.topic(cluster.name, topic, k as TopicTab) + (k === 'messages' ? `?${openingSearch(settings)}` : ''));
            }}
            items={TOPIC_TABS.map((k) => ({ key: k, label: t(TAB_LABEL[k]), disabled: !cluster.can(TAB_PERMISSION[k]), children: body(k) }))}
          />
        </>
      )}
      <SendMessageDrawer open={sending} cluster={cluster.name} topic={topic} onClose={() => setSending(false)} />
      <DeleteTopicDialog
        cluster={cluster.name}
        topic={deleting ? topic : null}
        hasMessages={(details.data?.messageCount ?? 0) > 0}
        onClose={() => setDeleting(false)}
        onDeleted={() => navigate(kafkaPaths.topics(cluster.name))}
      />
    </div>
  );
}

export default function TopicPage() {
  return (
    <BrokerSection>
      <Topic />
    </BrokerSection>
  );
}
