// The addresses of the Kafka Connect and ksqlDB pages.
import { kafkaPaths } from '../paths';

const enc = encodeURIComponent;

export type KsqlKind = 'streams' | 'tables' | 'queries';

export const componentPaths = {
  connectors: (cluster: string) => `${kafkaPaths.cluster(cluster)}/kafka-connect`,
  connector: (cluster: string, name: string) => `${componentPaths.connectors(cluster)}/${enc(name)}`,
  ksql: (cluster: string, tab?: KsqlKind) => `${kafkaPaths.cluster(cluster)}/ksqldb${tab && tab !== 'streams' ? `?tab=${tab}` : ''}`,
  ksqlItem: (cluster: string, kind: KsqlKind, name: string) => `${kafkaPaths.cluster(cluster)}/ksqldb/${kind}/${enc(name)}`,
};
