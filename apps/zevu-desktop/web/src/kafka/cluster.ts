// The cluster a Kafka page is on: its name from the address and, from the
// cached list of Kafka clusters, whether it is read-only and which of its
// features (Schema Registry, Kafka Connect, ksqlDB, topic deletion) it has.
// A read-only cluster hides or disables every changing action.
import { useQuery } from '@tanstack/react-query';
import { getKafkaBrokers } from '../api/gen/operations';
import type { Model } from '../api/models';
import { useRoles } from '../shared/auth';
import type { Permission } from '../shared/roles';
import { useBrokerPage } from '../shared/brokerPage';
import { kafkaKeys } from './keys';
import './kafka.css';

export interface ClusterContext {
  name: string;
  isReadOnly: boolean;
  hasSchemaRegistryConfigured: boolean;
  hasKafkaConnectConfigured: boolean;
  hasKsqlDbConfigured: boolean;
  isTopicDeletionAllowed: boolean;
}

export function clusterContext(name: string, list: readonly Model<'KafkaRichBrokerDto'>[] | undefined): ClusterContext {
  const c = list?.find((b) => b.name === name);
  const has = (f: Model<'KafkaRichBrokerDtoFeatures'>) => !!c?.features?.includes(f);
  return {
    name,
    isReadOnly: c?.readOnly === true,
    hasSchemaRegistryConfigured: has('SCHEMA_REGISTRY'),
    hasKafkaConnectConfigured: has('KAFKA_CONNECT'),
    hasKsqlDbConfigured: has('KSQL_DB'),
    isTopicDeletionAllowed: has('TOPIC_DELETION'),
  };
}

export function useKafkaClusters() {
  return useQuery({ queryKey: kafkaKeys.clusters(), queryFn: () => getKafkaBrokers() });
}

/** The page's cluster and what its user may do there: `may(p)` holds the role and, for changes, a cluster that is not read-only. */
export function useCluster(): ClusterContext & { can: (p: Permission) => boolean; may: (p: Permission) => boolean } {
  const { name } = useBrokerPage();
  const clusters = useKafkaClusters();
  const { can } = useRoles();
  const ctx = clusterContext(name, clusters.data);
  return { ...ctx, can, may: (p) => can(p) && !ctx.isReadOnly };
}
