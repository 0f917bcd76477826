// Query keys of the RabbitMQ pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
// A queue's reads extend queue(broker, name), an exchange's exchange(broker, name).
export const rabbitmqKeys = {
  all: (broker?: string) => (broker === undefined ? (['rabbitmq'] as const) : (['rabbitmq', 'broker', broker] as const)),
  review: (broker: string) => [...rabbitmqKeys.all(broker), 'review'] as const,
  config: (broker: string) => [...rabbitmqKeys.all(broker), 'config'] as const,
  connections: (broker: string, query?: object) => [...rabbitmqKeys.all(broker), 'connections', ...(query ? [query] : [])] as const,
  channels: (broker: string, query?: object) => [...rabbitmqKeys.all(broker), 'channels', ...(query ? [query] : [])] as const,
  queues: (broker: string, query?: object) => [...rabbitmqKeys.all(broker), 'queues', ...(query ? [query] : [])] as const,
  queue: (broker: string, name: string) => [...rabbitmqKeys.all(broker), 'queue', name] as const,
  queuePart: (broker: string, name: string, part: 'review' | 'config' | 'bindings' | 'consumers') => [...rabbitmqKeys.queue(broker, name), part] as const,
  messages: (broker: string, name: string, query?: object) => [...rabbitmqKeys.queue(broker, name), 'messages', ...(query ? [query] : [])] as const,
  exchanges: (broker: string, query?: object) => [...rabbitmqKeys.all(broker), 'exchanges', ...(query ? [query] : [])] as const,
  exchange: (broker: string, name: string) => [...rabbitmqKeys.all(broker), 'exchange', name] as const,
  exchangePart: (broker: string, name: string, part: 'review' | 'config' | 'bindings') => [...rabbitmqKeys.exchange(broker, name), part] as const,
  consumers: (broker: string, query?: object) => [...rabbitmqKeys.all(broker), 'consumers', ...(query ? [query] : [])] as const,
};
