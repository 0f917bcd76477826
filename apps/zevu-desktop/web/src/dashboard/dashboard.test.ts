import { matchRoutes } from 'react-router';
import { describe, expect, it } from 'vitest';
import { AREAS } from '../areas';
import { indexAreas } from '../frame/areaIndex';
import { buildRoutes } from '../frame/router';
import { availableBrokers, availableFavorites, favoriteTarget, favoritesTree, queueTarget, resourcePage, type Favorite } from './tree';

const brokers = availableBrokers([
  { name: 'redis', type: 'REDIS' },
  { name: 'k', type: 'KAFKA' },
  { name: 'art', type: 'ARTEMIS' },
  { name: 'tt', type: 'TARANTOOL' },
]);
const fav = (brokerName: string, brokerType: Favorite['brokerType'], type: Favorite['type'], resourceName: string, resourcePath?: string): Favorite => ({
  brokerName, brokerType, type, resourceName, resourcePath,
});

describe('favourites tree', () => {
  const favorites: Favorite[] = [
    fav('k', 'KAFKA', 'TOPIC', 'orders'),
    fav('gone', 'KAFKA', 'TOPIC', 'lost'), // a broker removed or disabled
    fav('art', 'ARTEMIS', 'QUEUE', 'q1'),
    fav('art', 'ARTEMIS', 'ADDRESS', 'starred'),
    fav('redis', 'REDIS', 'STREAM', 's1'),
    fav('redis', 'REDIS', 'GROUP', 'g1', 's1'),
    fav('redis', 'REDIS', 'GROUP', 'g2', 'unstarred-stream'),
    fav('tt', 'TARANTOOL', 'SPACE', 'sp'),
    { type: 'COLLECTION', resourceName: 'c' },
    { type: 'SCENARIO', resourceName: 's' },
  ];
  const addresses = { art: [{ name: 'addr1', queueNames: ['q1', 'q2'] }, { name: 'starred', queueNames: [] }, { name: 'empty', queueNames: ['x'] }] };
  const tree = favoritesTree(favorites, brokers, addresses);
  const shape = tree.map((b) => [b.broker, b.children.map((c) => [c.name, !!c.favorite, c.resources.map((r) => r.resourceName)])]);

  it.each([
    ['brokers by name, unavailable ones left out', tree.map((b) => b.broker), ['art', 'k', 'redis', 'tt']],
    ['an Artemis queue under its address, listed although not starred', shape[0], ['art', [['starred', true, []], ['addr1', false, ['q1']]]]],
    ['Kafka: the topic and one row for it', shape[1], ['k', [['orders', true, ['orders']]]]],
    ['Redis: a group under its starred stream only', shape[2], ['redis', [['s1', true, ['g1']]]]],
    ['Tarantool: a space and one row for it', shape[3], ['tt', [['sp', true, ['sp']]]]],
  ])('%s', (_, got, want) => expect(got).toEqual(want));

  it('counts only the favourites of available brokers', () => {
    expect(availableFavorites(favorites, brokers).length).toBe(7);
    expect(favoritesTree([], brokers)).toEqual([]);
  });

  it('a broker whose favourites mix families gets one child per favourite', () => {
    const t = favoritesTree([fav('k', 'KAFKA', 'TOPIC', 'a'), fav('k', 'NATS', 'STREAM', 'b')], brokers);
    expect(t[0].children.map((c) => [c.name, c.resources.length])).toEqual([['a', 1], ['b', 1]]);
  });

  it('orders the brokers of GetBrokers family by family', () => {
    expect(brokers.map((b) => b.type)).toEqual(['KAFKA', 'ARTEMIS', 'REDIS', 'TARANTOOL']);
  });
});

describe('where a favourite goes', () => {
  it.each([
    [fav('k', 'KAFKA', 'TOPIC', 'o r'), undefined, '/ui/brokers/kafka/k/all-topics/o%20r/messages', 'kafka-topic'],
    [fav('a', 'ARTEMIS', 'QUEUE', 'q'), 'ad', '/ui/brokers/artemis/a/all-addresses/ad/all-queues/q/messages', 'artemis-queue'],
    [fav('r', 'REDIS', 'GROUP', 'g', 's'), undefined, '/ui/brokers/redis/r/all-streams/s/all-groups/g', 'redis-group'],
    [fav('t', 'TARANTOOL', 'QUEUE', 'q'), undefined, '/ui/brokers/tarantool/t/queues/q', null],
    [fav('t', 'TARANTOOL', 'SPACE', 's'), undefined, '/ui/brokers/tarantool/t/space/s/tuple', null],
  ])('%o', (f, parent, page, variant) => {
    expect(resourcePage(f, parent)).toBe(page);
    expect(favoriteTarget(f, parent)?.variant ?? null).toBe(variant);
    // A built page of the family, not the placeholder of a page that does not exist.
    const matched = matchRoutes(buildRoutes(indexAreas(AREAS)), page) ?? [];
    expect(matched.at(-1)?.route.path).not.toBe('*');
    expect(matched.at(-1)?.route.index).not.toBe(true);
  });

  it('a templated queue opens its family’s drawer', () => {
    expect(queueTarget({ brokerName: 'r', brokerType: 'RABBITMQ', name: 'ex', type: 'TOPIC' })?.variant).toBe('rabbitmq-exchange');
    expect(queueTarget({ brokerName: 'a', brokerType: 'ARTEMIS', name: 'q', parent: 'ad' })).toEqual({ variant: 'artemis-queue', broker: 'a', name: 'q', parent: 'ad' });
    expect(queueTarget({ brokerName: 't', brokerType: 'TARANTOOL', name: 'q' })).toBeNull();
  });
});
