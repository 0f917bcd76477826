// Tarantool's favourites: spaces (opening their tuples) and queues.
import { oneEach, type FamilyFavorites } from '../shared/favorites/favorites';
import { tarantoolPaths } from './paths';

export const tarantoolFavorites: FamilyFavorites = {
  kinds: { SPACE: 'space', QUEUE: 'queue' },
  question: 'queue',
  page: (f) => (f.type === 'SPACE' ? tarantoolPaths.tuples(f.brokerName ?? '', f.resourceName ?? '') : tarantoolPaths.queue(f.brokerName ?? '', f.resourceName ?? '')),
  tree: (favs) => oneEach(favs, ['QUEUE', 'SPACE'], 'tarantool'),
};
