// The addresses of the RabbitMQ pages, built in one place.
import { brokerPage } from '../live/frameChannel';

const enc = encodeURIComponent;

export const QUEUE_TABS = ['overview', 'messages', 'bindings', 'consumers', 'settings', 'templates'] as const;
export type QueueTab = (typeof QUEUE_TABS)[number];
export const EXCHANGE_TABS = ['overview', 'bindings', 'settings'] as const;
export type ExchangeTab = (typeof EXCHANGE_TABS)[number];
export const INFO_TABS = ['connections', 'channels', 'settings'] as const;
export type InfoTab = (typeof INFO_TABS)[number];

const tab = (t: string | undefined, first: string) => (t && t !== first ? `/${t}` : '');

export const rabbitPaths = {
  broker: (b: string) => `${brokerPage(b, 'RABBITMQ')}/broker`,
  info: (b: string, t?: InfoTab) => `${rabbitPaths.broker(b)}/info${tab(t, 'connections')}`,
  queues: (b: string) => `${brokerPage(b, 'RABBITMQ')}/all-queues`,
  queue: (b: string, q: string, t?: QueueTab) => `${rabbitPaths.queues(b)}/${enc(q)}${tab(t, 'overview')}`,
  exchanges: (b: string) => `${brokerPage(b, 'RABBITMQ')}/all-exchanges`,
  exchange: (b: string, x: string, t?: ExchangeTab) => `${rabbitPaths.exchanges(b)}/${enc(x)}${tab(t, 'overview')}`,
  consumers: (b: string) => `${brokerPage(b, 'RABBITMQ')}/consumers`,
};
