// Query keys of the Kafka pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const kafkaKeys = {
  all: (broker?: string) => (broker === undefined ? (['kafka'] as const) : (['kafka', 'broker', broker] as const)),
  /** the clusters' statistics */
  clusters: () => ['kafka', 'clusters'] as const,
};
