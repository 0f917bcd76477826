// What other areas may use of the Kafka pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { kafkaKeys } from './keys';

const enc = encodeURIComponent;

export const kafkaPaths = {
  cluster: (cluster: string) => brokersPaths.broker('KAFKA', cluster),
  summary: (cluster: string) => `${kafkaPaths.cluster(cluster)}/brokers`,
  node: (cluster: string, id: number | string, tab?: 'configs' | 'metrics') => `${kafkaPaths.summary(cluster)}/${enc(String(id))}${tab ? `/${tab}` : ''}`,
  topics: (cluster: string) => `${kafkaPaths.cluster(cluster)}/all-topics`,
  newTopic: (cluster: string) => `${kafkaPaths.topics(cluster)}/create-new-topic`,
  topic: (cluster: string, topic: string, tab?: TopicTab | 'edit') => `${kafkaPaths.topics(cluster)}/${enc(topic)}${tab && tab !== 'overview' ? `/${tab}` : ''}`,
  groups: (cluster: string) => `${kafkaPaths.cluster(cluster)}/consumer-groups`,
  group: (cluster: string, id: string) => `${kafkaPaths.groups(cluster)}/${enc(id)}`,
  /** the Schema Registry pages' subject (another issue's pages) */
  subject: (cluster: string, subject: string) => `${kafkaPaths.cluster(cluster)}/schema-registry/${enc(subject)}`,
};

export const TOPIC_TABS = ['overview', 'messages', 'schemas', 'consumer-groups', 'settings', 'statistics', 'templates'] as const;
export type TopicTab = (typeof TOPIC_TABS)[number];

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const kafkaKeyPrefix = kafkaKeys.all;
