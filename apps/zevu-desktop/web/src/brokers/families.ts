// The seven broker families as the registration and the broker list show
// them: labels in the type selector's order. Each family's pages and
// sidebar menu are its area's manifest.
import type { BrokerFamily } from '../api/models';

export type { BrokerFamily };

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
