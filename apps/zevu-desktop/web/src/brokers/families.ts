// The seven broker families as the registration and the broker list show
// them: labels in the type selector's order, and the family route of a
// broker. Each family's pages and sidebar menu are its area's manifest.
import type { BrokerFamily } from '../api/models';
import { brokerPage } from '../live/frameChannel';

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

/** The broker's own route in the broker area ("" for a type that names no family). */
export function brokerRoute(name: string, type: string): string {
  const page = brokerPage(name, type);
  return page === '/ui/brokers' ? '' : page;
}
