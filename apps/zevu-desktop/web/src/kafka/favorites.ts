// Kafka's favourites: topics, each opening its messages.
import { deleteTopicMessages } from '../api/gen/operations';
import { oneEach, type FamilyFavorites } from '../shared/favorites/favorites';
import { kafkaKeys } from './keys';
import { kafkaPaths } from './paths';

export const kafkaFavorites: FamilyFavorites = {
  kinds: { TOPIC: 'topic' },
  question: 'topic',
  page: (f) => kafkaPaths.topic(f.brokerName ?? '', f.resourceName ?? '', 'messages'),
  tree: (favs) => oneEach(favs, ['TOPIC'], 'topic'),
  info: () => ({ flags: { isKafka: true } }),
  sendTarget: (f) => ({ variant: 'kafka-topic', broker: f.brokerName ?? '', name: f.resourceName ?? '' }),
  clear: (f) => deleteTopicMessages({ clusterName: f.brokerName ?? '', topicName: f.resourceName ?? '' }),
  brokerKeys: (broker) => kafkaKeys.all(broker),
};
