// What other areas may use of the Artemis pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { artemisKeys } from './keys';

const enc = encodeURIComponent;

export const QUEUE_TABS = ['overview', 'messages', 'consumers', 'settings', 'templates'] as const;
export type QueueTab = (typeof QUEUE_TABS)[number];
export const INFO_TABS = ['connections', 'sessions', 'produsers', 'settings'] as const;
export type InfoTab = (typeof INFO_TABS)[number];

export const artemisPaths = {
  broker: (b: string) => `${brokersPaths.broker('ARTEMIS', b)}/broker`,
  info: (b: string, t?: InfoTab) => `${artemisPaths.broker(b)}/info${t && t !== 'connections' ? `/${t}` : ''}`,
  addresses: (b: string) => `${brokersPaths.broker('ARTEMIS', b)}/all-addresses`,
  createAddress: (b: string) => `${artemisPaths.addresses(b)}/create-address`,
  queues: (b: string, a: string) => `${artemisPaths.addresses(b)}/${enc(a)}/all-queues`,
  createQueue: (b: string, a: string) => `${artemisPaths.queues(b, a)}/create-queue`,
  queue: (b: string, a: string, q: string, t?: QueueTab) => `${artemisPaths.queues(b, a)}/${enc(q)}${t && t !== 'overview' ? `/${t}` : ''}`,
  consumers: (b: string) => `${brokersPaths.broker('ARTEMIS', b)}/consumers`,
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const artemisKeyPrefix = artemisKeys.all;
