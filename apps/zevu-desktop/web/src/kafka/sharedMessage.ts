// The page a shared Kafka message opens: its topic's messages.
import { kafkaPaths } from './paths';

export const kafkaSharedMessage = (m: Readonly<Record<string, string | undefined>>) =>
  m.clusterName && m.topicName ? kafkaPaths.topic(m.clusterName, m.topicName, 'messages') : undefined;
