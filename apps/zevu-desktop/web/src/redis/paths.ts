// The addresses of the Redis pages, built in one place.
import { brokerPage } from '../live/frameChannel';

const enc = encodeURIComponent;

export const GROUP_TABS = ['messages', 'consumers', 'templates'] as const;
export type GroupTab = (typeof GROUP_TABS)[number];

export const redisPaths = {
  broker: (b: string) => brokerPage(b, 'REDIS'),
  overview: (b: string) => `${redisPaths.broker(b)}/broker`,
  config: (b: string, section?: string) => `${redisPaths.broker(b)}/broker/info${section ? `/${enc(section)}` : ''}`,
  keys: (b: string) => `${redisPaths.broker(b)}/keys`,
  streams: (b: string) => `${redisPaths.broker(b)}/all-streams`,
  groups: (b: string, stream: string) => `${redisPaths.streams(b)}/${enc(stream)}/all-groups`,
  group: (b: string, stream: string, group: string, tab?: GroupTab) =>
    `${redisPaths.groups(b, stream)}/${enc(group)}${tab && tab !== 'messages' ? `/${tab}` : ''}`,
  consumers: (b: string) => `${redisPaths.broker(b)}/consumers`,
};
