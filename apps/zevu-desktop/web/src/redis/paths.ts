// What other areas may use of the Redis pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { redisKeys } from './keys';

const enc = encodeURIComponent;

export const GROUP_TABS = ['messages', 'consumers', 'templates'] as const;
export type GroupTab = (typeof GROUP_TABS)[number];

export const redisPaths = {
  broker: (b: string) => brokersPaths.broker('REDIS', b),
  overview: (b: string) => `${redisPaths.broker(b)}/broker`,
  config: (b: string, section?: string) => `${redisPaths.broker(b)}/broker/info${section ? `/${enc(section)}` : ''}`,
  keys: (b: string) => `${redisPaths.broker(b)}/keys`,
  streams: (b: string) => `${redisPaths.broker(b)}/all-streams`,
  groups: (b: string, stream: string) => `${redisPaths.streams(b)}/${enc(stream)}/all-groups`,
  group: (b: string, stream: string, group: string, tab?: GroupTab) =>
    `${redisPaths.groups(b, stream)}/${enc(group)}${tab && tab !== 'messages' ? `/${tab}` : ''}`,
  consumers: (b: string) => `${redisPaths.broker(b)}/consumers`,
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const redisKeyPrefix = redisKeys.all;
