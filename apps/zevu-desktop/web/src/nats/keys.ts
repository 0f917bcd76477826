// Query keys of the NATS pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
// A stream's reads extend stream(broker, name).
export const natsKeys = {
  all: (broker?: string) => (broker === undefined ? (['nats'] as const) : (['nats', 'broker', broker] as const)),
  review: (broker: string) => [...natsKeys.all(broker), 'review'] as const,
  config: (broker: string) => [...natsKeys.all(broker), 'config'] as const,
  streams: (broker: string, query?: object) => [...natsKeys.all(broker), 'streams', ...(query ? [query] : [])] as const,
  stream: (broker: string, name: string) => [...natsKeys.all(broker), 'stream', name] as const,
  streamInfo: (broker: string, name: string) => [...natsKeys.stream(broker, name), 'info'] as const,
  messages: (broker: string, name: string, query?: object) => [...natsKeys.stream(broker, name), 'messages', ...(query ? [query] : [])] as const,
  message: (broker: string, name: string, seq: number) => [...natsKeys.stream(broker, name), 'message', seq] as const,
  streamConsumers: (broker: string, name: string, query?: object) => [...natsKeys.stream(broker, name), 'consumers', ...(query ? [query] : [])] as const,
  consumers: (broker: string, query?: object) => [...natsKeys.all(broker), 'consumers', ...(query ? [query] : [])] as const,
};
