// Redis's favourites: streams and their consumer groups; the dashboard shows
// a starred stream with its starred groups below it, each group opening its
// messages.
import type { FamilyFavorites } from '../shared/favorites/favorites';
import { redisPaths } from './paths';

export const redisFavorites: FamilyFavorites = {
  kinds: { STREAM: 'stream', GROUP: 'group' },
  question: 'stream',
  page: (f) => redisPaths.group(f.brokerName ?? '', f.resourcePath ?? '', f.resourceName ?? '', 'messages'),
  tree: (favs) =>
    favs
      .filter((f) => f.type === 'STREAM')
      .map((s) => ({
        key: `stream:${s.resourceName}`,
        name: s.resourceName ?? '',
        favorite: s,
        resources: favs.filter((g) => g.type === 'GROUP' && g.resourcePath === s.resourceName),
      })),
  // A stream is found through its groups; a group without its stream cannot be opened.
  searched: (f) => f.type !== 'STREAM' && !(f.type === 'GROUP' && !f.resourcePath),
  info: () => ({ flags: { isRedis: true } }),
  sendTarget: (f) => (f.type === 'GROUP' ? { variant: 'redis-group', broker: f.brokerName ?? '', name: f.resourceName ?? '', parent: f.resourcePath } : null),
};
