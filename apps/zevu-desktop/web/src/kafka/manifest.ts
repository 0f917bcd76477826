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
  },
  staleOn: {
    BROKER_STATUS: () => [kafkaKeys.clusters()],
    BROKERS_CHANGED: (e) => (e.statistics ? [kafkaKeys.clusters()] : []),
    FAVORITES_CHANGED: (e) => (e.brokerType === 'KAFKA' ? [kafkaKeys.all()] : []),
  },
});
