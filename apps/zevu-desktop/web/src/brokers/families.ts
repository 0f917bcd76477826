// The seven broker families as the screens show them: labels in the type
// selector's order, the family route of a broker, and the sidebar's menu of
// pages per family.
import { brokerPage } from '../live/frameChannel';

export type BrokerFamily = 'KAFKA' | 'ARTEMIS' | 'RABBITMQ' | 'REDIS' | 'NATS' | 'ETCD' | 'TARANTOOL';

export const FAMILIES: readonly { type: BrokerFamily; label: string }[] = [
  { type: 'KAFKA', label: 'Kafka' },
  { type: 'ARTEMIS', label: 'ActiveMQ / Artemis' },
  { type: 'RABBITMQ', label: 'RabbitMQ' },
  { type: 'REDIS', label: 'Redis' },
  { type: 'NATS', label: 'NATS' },
  { type: 'ETCD', label: 'ETCD' },
  { type: 'TARANTOOL', label: 'Tarantool' },
];

export const isFamily = (v: unknown): v is BrokerFamily => FAMILIES.some((f) => f.type === v);

export const familyLabel = (type: string | undefined) => FAMILIES.find((f) => f.type === type)?.label ?? type ?? '';

/** The broker's own route in the broker area ("" for a type that names no family). */
export function brokerRoute(name: string, type: string): string {
  const page = brokerPage(name, type);
  return page === '/ui/brokers' ? '' : page;
}

export interface MenuEntry {
  key: string;
  /** text key of the label */
  label: string;
  /** path below the broker route */
  path?: string;
  permission: string;
  children?: MenuEntry[];
}

const e = (label: string, path: string, permission: string): MenuEntry => ({ key: path, label, path, permission });

/** The pages of a broker of each family, as its sidebar item lists them. */
export const FAMILY_MENUS: Record<BrokerFamily, MenuEntry[]> = {
  KAFKA: [
    e('brokerArea.menu.brokers', 'brokers', 'canViewBrokersClusters'),
    e('brokerArea.menu.topics', 'all-topics', 'canViewTopicsClusters'),
    e('brokerArea.menu.consumers', 'consumer-groups', 'canViewConsumersClusters'),
    {
      key: 'components',
      label: 'brokerArea.menu.components',
      permission: 'canViewBrokers',
      children: [
        e('brokerArea.menu.schemaRegistry', 'schema-registry', 'canViewSchemaRegistryKafkaBroker'),
        e('brokerArea.menu.kafkaConnect', 'kafka-connect', 'canViewKafkaConnectKafkaBroker'),
        e('brokerArea.menu.ksqlDb', 'ksqldb', 'canViewKsqlDbKafkaBroker'),
      ],
    },
  ],
  ARTEMIS: [
    e('brokerArea.menu.broker', 'broker', 'canViewArtemisBroker'),
    e('brokerArea.menu.addresses', 'all-addresses', 'canViewArtemisBrokerAddresses'),
    e('brokerArea.menu.consumers', 'consumers', 'canViewArtemisBroker'),
  ],
  RABBITMQ: [
    e('brokerArea.menu.broker', 'broker', 'canViewRabbitMQBroker'),
    e('brokerArea.menu.queues', 'all-queues', 'canViewRabbitMQBrokerQueues'),
    e('brokerArea.menu.exchanges', 'all-exchanges', 'canViewRabbitMQBrokerExchanges'),
    e('brokerArea.menu.consumers', 'consumers', 'canViewRabbitMQBrokerConsumers'),
  ],
  REDIS: [
    e('brokerArea.menu.broker', 'broker', 'canViewRedisBroker'),
    e('brokerArea.menu.streams', 'all-streams', 'canViewRedisBrokerStreams'),
    e('brokerArea.menu.consumers', 'consumers', 'canViewRedisBrokerConsumers'),
    e('brokerArea.menu.keys', 'keys', 'canViewRedisBrokerKeys'),
  ],
  NATS: [
    e('brokerArea.menu.broker', 'broker', 'canViewNatsBroker'),
    e('brokerArea.menu.streams', 'all-streams', 'canViewNatsBrokerStreams'),
    e('brokerArea.menu.consumers', 'consumers', 'canViewNatsBrokerConsumers'),
  ],
  ETCD: [
    e('brokerArea.menu.keys', 'keys', 'canViewEtcdKeys'),
    e('brokerArea.menu.observers', 'observers', 'canViewEtcdObservers'),
    e('brokerArea.menu.roles', 'roles', 'canViewEtcdRoles'),
    e('brokerArea.menu.users', 'users', 'canViewEtcdUsers'),
  ],
  TARANTOOL: [
    e('brokerArea.menu.broker', 'broker', 'canViewTarantoolBroker'),
    e('brokerArea.menu.spaces', 'space', 'canViewTarantoolBroker'),
    e('brokerArea.menu.queues', 'queues', 'canViewTarantoolQueues'),
  ],
};

/** The menu of one family with the entries the user may see (a sub-menu left without entries goes too). */
export function visibleMenu(type: string, can: (permission: string) => boolean): MenuEntry[] {
  if (!isFamily(type)) return [];
  const keep = (entries: MenuEntry[]): MenuEntry[] =>
    entries
      .filter((m) => can(m.permission))
      .map((m) => (m.children ? { ...m, children: keep(m.children) } : m))
      .filter((m) => !m.children || m.children.length > 0);
  return keep(FAMILY_MENUS[type]);
}
