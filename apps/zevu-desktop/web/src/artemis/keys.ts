// Query keys of the ActiveMQ Artemis pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
// An address's reads extend address(broker, name), a queue's queue(broker, address, name).
export const artemisKeys = {
  all: (broker?: string) => (broker === undefined ? (['artemis'] as const) : (['artemis', 'broker', broker] as const)),
  review: (broker: string) => [...artemisKeys.all(broker), 'review'] as const,
  config: (broker: string) => [...artemisKeys.all(broker), 'config'] as const,
  details: (broker: string, part: 'connections' | 'sessions' | 'producers', query?: object) => [...artemisKeys.all(broker), part, ...(query ? [query] : [])] as const,
  addresses: (broker: string, query?: object) => [...artemisKeys.all(broker), 'addresses', ...(query ? [query] : [])] as const,
  address: (broker: string, address: string) => [...artemisKeys.all(broker), 'address', address] as const,
  queues: (broker: string, address: string, query?: object) => [...artemisKeys.address(broker, address), 'queues', ...(query ? [query] : [])] as const,
  queue: (broker: string, address: string, queue: string) => [...artemisKeys.address(broker, address), 'queue', queue] as const,
  queuePart: (broker: string, address: string, queue: string, part: 'review' | 'consumers') => [...artemisKeys.queue(broker, address, queue), part] as const,
  messages: (broker: string, address: string, queue: string, query?: object) => [...artemisKeys.queue(broker, address, queue), 'messages', ...(query ? [query] : [])] as const,
  consumers: (broker: string, query?: object) => [...artemisKeys.all(broker), 'consumers', ...(query ? [query] : [])] as const,
};
