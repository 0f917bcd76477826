// Query keys of the Kafka pages' reads: every key starts with all(), and
// a cluster's with all(cluster), so that either marks them stale at once.
// A topic's reads extend topic(cluster, name), a group's group(cluster, id).
export const kafkaKeys = {
  all: (broker?: string) => (broker === undefined ? (['kafka'] as const) : (['kafka', 'broker', broker] as const)),
  /** the Kafka clusters with their features and read-only flag */
  clusters: () => ['kafka', 'clusters'] as const,
  stats: (broker: string) => [...kafkaKeys.all(broker), 'stats'] as const,
  nodes: (broker: string) => [...kafkaKeys.all(broker), 'nodes'] as const,
  node: (broker: string, id: number, part: 'logdirs' | 'configs' | 'metrics') => [...kafkaKeys.all(broker), 'node', id, part] as const,
  /** the topic lists (each query its own) */
  topics: (broker: string, query?: object) => [...kafkaKeys.all(broker), 'topics', ...(query ? [query] : [])] as const,
  topic: (broker: string, topic: string) => [...kafkaKeys.all(broker), 'topic', topic] as const,
  topicPart: (broker: string, topic: string, part: 'details' | 'configs' | 'schemas' | 'groups' | 'analysis') =>
    [...kafkaKeys.topic(broker, topic), part] as const,
  serdes: (broker: string, topic: string, use: 'SERIALIZE' | 'DESERIALIZE') => [...kafkaKeys.topic(broker, topic), 'serdes', use] as const,
  messages: (broker: string, topic: string, query?: object) => [...kafkaKeys.topic(broker, topic), 'messages', ...(query ? [query] : [])] as const,
  groups: (broker: string, query?: object) => [...kafkaKeys.all(broker), 'groups', ...(query ? [query] : [])] as const,
  group: (broker: string, id: string) => [...kafkaKeys.all(broker), 'group', id] as const,
};
