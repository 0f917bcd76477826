// Query keys of the Redis pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const redisKeys = {
  all: (broker?: string) => (broker === undefined ? (['redis'] as const) : (['redis', 'broker', broker] as const)),
  review: (broker: string) => [...redisKeys.all(broker), 'review'] as const,
  config: (broker: string) => [...redisKeys.all(broker), 'config'] as const,
  /** the key pages and every key's children and value */
  keys: (broker: string, query?: object) => [...redisKeys.all(broker), 'keys', ...(query ? [query] : [])] as const,
  children: (broker: string, key: string) => [...redisKeys.keys(broker), 'children', key] as const,
  value: (broker: string, key: string) => [...redisKeys.keys(broker), 'value', key] as const,
  streams: (broker: string, query?: object) => [...redisKeys.all(broker), 'streams', ...(query ? [query] : [])] as const,
  groups: (broker: string, stream: string, query?: object) => [...redisKeys.streams(broker), stream, 'groups', ...(query ? [query] : [])] as const,
  group: (broker: string, stream: string, group: string) => [...redisKeys.streams(broker), stream, 'group', group] as const,
  consumers: (broker: string, query?: object) => [...redisKeys.all(broker), 'consumers', ...(query ? [query] : [])] as const,
};
