// Query keys of the etcd pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const etcdKeys = {
  all: (broker?: string) => (broker === undefined ? (['etcd'] as const) : (['etcd', 'broker', broker] as const)),
};
