// NATS's favourites: streams, each opening its messages.
import { oneEach, type FamilyFavorites } from '../shared/favorites/favorites';
import { natsPaths } from './paths';

export const natsFavorites: FamilyFavorites = {
  kinds: { STREAM: 'stream' },
  question: 'stream',
  page: (f) => natsPaths.stream(f.brokerName ?? '', f.resourceName ?? '', 'messages'),
  tree: (favs) => oneEach(favs, ['STREAM'], 'stream'),
  sendTarget: (f) => ({ variant: 'nats-stream', broker: f.brokerName ?? '', name: f.resourceName ?? '' }),
};
