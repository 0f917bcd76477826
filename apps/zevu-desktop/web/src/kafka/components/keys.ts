// Query keys of the component pages' reads, below the cluster's Kafka keys.
import { kafkaKeys } from '../keys';

export const componentKeys = {
  sr: (broker: string) => [...kafkaKeys.all(broker), 'sr'] as const,
  subjects: (broker: string, query?: object) => [...componentKeys.sr(broker), 'subjects', ...(query ? [query] : [])] as const,
  subject: (broker: string, subject: string) => [...componentKeys.sr(broker), 'subject', subject] as const,
  subjectPart: (broker: string, subject: string, part: string, query?: object) => [...componentKeys.subject(broker, subject), part, ...(query ? [query] : [])] as const,
  connect: (broker: string) => [...kafkaKeys.all(broker), 'connect'] as const,
  connectors: (broker: string, query?: object) => [...componentKeys.connect(broker), 'connectors', ...(query ? [query] : [])] as const,
  plugins: (broker: string) => [...componentKeys.connect(broker), 'plugins'] as const,
  pluginConfig: (broker: string, plugin: string) => [...componentKeys.connect(broker), 'plugin', plugin] as const,
  connector: (broker: string, name: string) => [...componentKeys.connect(broker), 'connector', name] as const,
  connectorPart: (broker: string, name: string, part: 'config' | 'tasks', query?: object) =>
    [...componentKeys.connector(broker, name), part, ...(query ? [query] : [])] as const,
  ksql: (broker: string) => [...kafkaKeys.all(broker), 'ksql'] as const,
  ksqlList: (broker: string, kind: 'streams' | 'tables' | 'queries', query?: object) => [...componentKeys.ksql(broker), kind, ...(query ? [query] : [])] as const,
  ksqlItem: (broker: string, kind: 'stream' | 'table' | 'query', name: string) => [...componentKeys.ksql(broker), kind, name] as const,
};
