// Query keys of the Tarantool pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const tarantoolKeys = {
  all: (broker?: string) => (broker === undefined ? (['tarantool'] as const) : (['tarantool', 'broker', broker] as const)),
};
