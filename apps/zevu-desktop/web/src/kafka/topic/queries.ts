// The reads of a topic's tabs.
import { useQuery } from '@tanstack/react-query';
import { getTopicAnalysis, getTopicConfigs, getTopicConsumerGroups, getTopicDetails, getTopicSchemas } from '../../api/gen/operations';
import { kafkaKeys } from '../keys';

export function useTopicDetails(cluster: string, topic: string) {
  return useQuery({
    queryKey: kafkaKeys.topicPart(cluster, topic, 'details'),
    queryFn: () => getTopicDetails({ clusterName: cluster, topicName: topic }),
    refetchOnMount: 'always',
  });
}

export function useTopicConfigs(cluster: string, topic: string, enabled = true) {
  return useQuery({
    queryKey: kafkaKeys.topicPart(cluster, topic, 'configs'),
    queryFn: () => getTopicConfigs({ clusterName: cluster, topicName: topic }),
    refetchOnMount: 'always',
    enabled,
  });
}

export function useTopicSchemas(cluster: string, topic: string) {
  return useQuery({
    queryKey: kafkaKeys.topicPart(cluster, topic, 'schemas'),
    queryFn: () => getTopicSchemas({ clusterName: cluster, topicName: topic }),
    refetchOnMount: 'always',
  });
}

export function useTopicGroups(cluster: string, topic: string) {
  return useQuery({
    queryKey: kafkaKeys.topicPart(cluster, topic, 'groups'),
    queryFn: () => getTopicConsumerGroups({ brokerName: cluster, topicName: topic }),
    refetchOnMount: 'always',
  });
}

/** Read every second while an analysis runs; a topic never analysed answers 404 (the tab then offers to start one). */
export const ANALYSIS_EVERY_MS = 1000;

export function useTopicAnalysis(cluster: string, topic: string) {
  return useQuery({
    queryKey: kafkaKeys.topicPart(cluster, topic, 'analysis'),
    queryFn: () => getTopicAnalysis({ clusterName: cluster, topicName: topic }),
    refetchOnMount: 'always',
    meta: { silent: true },
    refetchInterval: (q) => (q.state.data?.progress && !q.state.data.result ? ANALYSIS_EVERY_MS : false),
  });
}
