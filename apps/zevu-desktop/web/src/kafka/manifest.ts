import { defineArea } from '../frame/manifest';
import { kafkaKeys } from './keys';
import { kafkaTexts } from './texts';

export default defineArea({
  id: 'kafka',
  texts: kafkaTexts,
  keys: kafkaKeys,
  permission: 'canViewBrokers',
  family: {
    type: 'KAFKA',
    param: 'clusterName',
    serves: ['KSQLDB'],
    menu: [
      { path: 'brokers', label: 'menu.brokers', permission: 'canViewBrokersClusters' },
      { path: 'all-topics', label: 'menu.topics', permission: 'canViewTopicsClusters' },
      { path: 'consumer-groups', label: 'menu.consumers', permission: 'canViewConsumersClusters' },
      {
        key: 'components',
        label: 'menu.components',
        permission: 'canViewBrokers',
        children: [
          { path: 'schema-registry', label: 'menu.schemaRegistry', permission: 'canViewSchemaRegistryKafkaBroker' },
          { path: 'kafka-connect', label: 'menu.kafkaConnect', permission: 'canViewKafkaConnectKafkaBroker' },
          { path: 'ksqldb', label: 'menu.ksqlDb', permission: 'canViewKsqlDbKafkaBroker' },
        ],
      },
    ],
    // Paths below a menu entry's page are that section's sub-pages.
    pages: [
      { path: 'brokers', page: () => import('./nodes/SummaryPage') },
      { path: 'brokers/:brokerId/*', page: () => import('./nodes/NodePage') },
      { path: 'all-topics', page: () => import('./topics/TopicsPage') },
      { path: 'all-topics/create-new-topic', page: () => import('./topics/CreateTopicPage') },
      { path: 'all-topics/:topicName/*', page: () => import('./topic/TopicPage') },
      { path: 'consumer-groups', page: () => import('./groups/GroupsPage') },
      { path: 'consumer-groups/:consumerGroupID', page: () => import('./groups/GroupPage') },
      { path: 'schema-registry', page: () => import('./components/schemaRegistry/SubjectsPage') },
      { path: 'schema-registry/:subjectName', page: () => import('./components/schemaRegistry/SubjectPage') },
      { path: 'kafka-connect', page: () => import('./components/connect/ConnectorsPage') },
      { path: 'kafka-connect/:connectorName', page: () => import('./components/connect/ConnectorPage') },
      { path: 'ksqldb', page: () => import('./components/ksqldb/KsqlPage') },
      { path: 'ksqldb/streams/:streamName', page: () => import('./components/ksqldb/KsqlItemPage').then((m) => ({ default: m.StreamPage })) },
      { path: 'ksqldb/tables/:tableName', page: () => import('./components/ksqldb/KsqlItemPage').then((m) => ({ default: m.TablePage })) },
      { path: 'ksqldb/queries/:queryId', page: () => import('./components/ksqldb/KsqlItemPage').then((m) => ({ default: m.QueryPage })) },
    ],
  },
  staleOn: {
    BROKER_STATUS: (e) => [kafkaKeys.clusters(), ...(e.brokerType === 'KAFKA' ? [kafkaKeys.stats(e.brokerName)] : [])],
    BROKERS_CHANGED: (e) => (e.statistics ? [kafkaKeys.clusters()] : []),
    FAVORITES_CHANGED: (e) => (e.brokerType === 'KAFKA' ? [kafkaKeys.all()] : []),
  },
});
