import { describe, expect, it } from 'vitest';
import { AREAS } from '../areas';
import { indexAreas } from './areaIndex';
import { listedFor, matchFavorites as matchOf, matchTemplates, type SearchFavorite, type SearchTemplate } from './search';

// The kinds the listed families let the search list.
const index = indexAreas(AREAS);
const matchFavorites = (f: readonly SearchFavorite[], brokers: Parameters<typeof matchOf>[1], text: string) =>
  matchOf(f, brokers, text, (x) => index.pagesOf(x.brokerType)?.family.favorites?.searched?.(x) ?? true);

const brokers = [{ name: 'main', type: 'KAFKA' }, { name: 'cache', type: 'REDIS' }];

describe('header search', () => {
  it('templates: name contains the text (any case); broker loaded or queue not active', () => {
    const t: SearchTemplate[] = [
      { id: 1, name: 'Order Created', queue: { brokerName: 'main', isActive: true } },
      { id: 2, name: 'order paid', queue: { brokerName: 'gone', isActive: true } },
      { id: 3, name: 'ORDER lost', queue: { brokerName: 'gone', isActive: false } },
      { id: 4, name: 'order nowhere', queue: {} },
      { id: 5, name: 'invoice', queue: { brokerName: 'main' } },
    ];
    expect(matchTemplates(t, brokers, 'oRdEr').map((x) => x.id)).toEqual([1, 3]);
  });

  it('favourites: of loaded brokers, by resource name; no Artemis addresses, Redis streams, or Redis groups without a path', () => {
    const f: SearchFavorite[] = [
      { brokerName: 'main', brokerType: 'KAFKA', type: 'TOPIC', resourceName: 'orders' },
      { brokerName: 'other', brokerType: 'KAFKA', type: 'TOPIC', resourceName: 'orders' },
      { brokerName: 'main', brokerType: 'ARTEMIS', type: 'ADDRESS', resourceName: 'orders' },
      { brokerName: 'cache', brokerType: 'REDIS', type: 'STREAM', resourceName: 'orders' },
      { brokerName: 'cache', brokerType: 'REDIS', type: 'GROUP', resourceName: 'orders-g' },
      { brokerName: 'cache', brokerType: 'REDIS', type: 'GROUP', resourceName: 'orders-h', resourcePath: 's1' },
    ];
    expect(matchFavorites(f, brokers, 'ORD').map((x) => x.resourceName)).toEqual(['orders', 'orders-h']);
  });

  it('the All tab lists at most five of each kind', () => {
    const t = Array.from({ length: 7 }, (_, i) => ({ id: i }));
    const f = Array.from({ length: 6 }, (_, i) => ({ resourceName: String(i) }));
    expect(listedFor('all', t, f).templates).toHaveLength(5);
    expect(listedFor('all', t, f).favorites).toHaveLength(5);
    expect(listedFor('templates', t, f).templates).toHaveLength(7);
    expect(listedFor('users', t, f)).toEqual({ templates: [], favorites: [] });
  });
});
