// Query keys of the etcd pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const etcdKeys = {
  all: (broker?: string) => (broker === undefined ? (['etcd'] as const) : (['etcd', 'broker', broker] as const)),
  keys: (broker: string, query?: object) => [...etcdKeys.all(broker), 'keys', ...(query ? [query] : [])] as const,
  watchers: (broker: string, query?: object) => [...etcdKeys.all(broker), 'watchers', ...(query ? [query] : [])] as const,
  roles: (broker: string, query?: object) => [...etcdKeys.all(broker), 'roles', ...(query ? [query] : [])] as const,
  /** the roles the user form offers, page by page */
  roleChoices: (broker: string) => [...etcdKeys.all(broker), 'roles', 'choices'] as const,
  users: (broker: string, query?: object) => [...etcdKeys.all(broker), 'users', ...(query ? [query] : [])] as const,
};
