// What other areas may use of the RabbitMQ pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { rabbitmqKeys } from './keys';

const enc = encodeURIComponent;

export const QUEUE_TABS = ['overview', 'messages', 'bindings', 'consumers', 'settings', 'templates'] as const;
export type QueueTab = (typeof QUEUE_TABS)[number];
export const EXCHANGE_TABS = ['overview', 'bindings', 'settings'] as const;
export type ExchangeTab = (typeof EXCHANGE_TABS)[number];
export const INFO_TABS = ['connections', 'channels', 'settings'] as const;
export type InfoTab = (typeof INFO_TABS)[number];

const tab = (t: string | undefined, first: string) => (t && t !== first ? `/${t}` : '');

export const rabbitPaths = {
  broker: (b: string) => `${brokersPaths.broker('RABBITMQ', b)}/broker`,
  info: (b: string, t?: InfoTab) => `${rabbitPaths.broker(b)}/info${tab(t, 'connections')}`,
  queues: (b: string) => `${brokersPaths.broker('RABBITMQ', b)}/all-queues`,
  queue: (b: string, q: string, t?: QueueTab) => `${rabbitPaths.queues(b)}/${enc(q)}${tab(t, 'overview')}`,
  exchanges: (b: string) => `${brokersPaths.broker('RABBITMQ', b)}/all-exchanges`,
  exchange: (b: string, x: string, t?: ExchangeTab) => `${rabbitPaths.exchanges(b)}/${enc(x)}${tab(t, 'overview')}`,
  consumers: (b: string) => `${brokersPaths.broker('RABBITMQ', b)}/consumers`,
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const rabbitmqKeyPrefix = rabbitmqKeys.all;
