// Query keys of the Tarantool pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
// A space's reads extend space(broker, name), a queue's queue(broker, name).
export const tarantoolKeys = {
  all: (broker?: string) => (broker === undefined ? (['tarantool'] as const) : (['tarantool', 'broker', broker] as const)),
  review: (broker: string) => [...tarantoolKeys.all(broker), 'review'] as const,
  config: (broker: string) => [...tarantoolKeys.all(broker), 'config'] as const,
  spaces: (broker: string, query?: object) => [...tarantoolKeys.all(broker), 'spaces', ...(query ? [query] : [])] as const,
  space: (broker: string, name: string) => [...tarantoolKeys.all(broker), 'space', name] as const,
  tuples: (broker: string, name: string, query?: object) => [...tarantoolKeys.space(broker, name), 'tuples', ...(query ? [query] : [])] as const,
  queues: (broker: string, query?: object) => [...tarantoolKeys.all(broker), 'queues', ...(query ? [query] : [])] as const,
  queue: (broker: string, name: string) => [...tarantoolKeys.all(broker), 'queue', name] as const,
  queueReview: (broker: string, name: string) => [...tarantoolKeys.queue(broker, name), 'review'] as const,
  tasks: (broker: string, name: string, query?: object) => [...tarantoolKeys.queue(broker, name), 'tasks', ...(query ? [query] : [])] as const,
};
