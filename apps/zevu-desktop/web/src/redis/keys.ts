// Query keys of the Redis pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const redisKeys = {
  all: (broker?: string) => (broker === undefined ? (['redis'] as const) : (['redis', 'broker', broker] as const)),
};
