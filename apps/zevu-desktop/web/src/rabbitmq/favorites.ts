// RabbitMQ's favourites: queues, each opening its messages.
import { oneEach, type FamilyFavorites } from '../shared/favorites/favorites';
import { rabbitPaths } from './paths';

export const rabbitFavorites: FamilyFavorites = {
  kinds: { QUEUE: 'queue' },
  question: 'queue',
  page: (f) => rabbitPaths.queue(f.brokerName ?? '', f.resourceName ?? '', 'messages'),
  tree: (favs) => oneEach(favs, ['QUEUE'], 'queue'),
  sendTarget: (f) => ({ variant: 'rabbitmq-queue', broker: f.brokerName ?? '', name: f.resourceName ?? '' }),
};
