// Query keys of the NATS pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const natsKeys = {
  all: (broker?: string) => (broker === undefined ? (['nats'] as const) : (['nats', 'broker', broker] as const)),
  streams: (broker: string, query?: object) => [...natsKeys.all(broker), 'streams', ...(query ? [query] : [])] as const,
};
