import { describe, expect, it } from 'vitest';
import { ADDRESS_SWITCHES, QUEUE_SWITCHES, addressesQuery, createQueueQuery, defaultQueueOptions, queueProblems, queuesQuery, routingTypesOf, storedSwitch, withListDefaults, withStoredSwitch } from './lists';
import { diskStorePercent } from './broker/overview';
import { messagesQuery, orderOf, shareMembers, sharedId, withMessageDefaults } from './queue/messages';

describe('routing types', () => {
  it.each([
    ['MULTICAST', ['MULTICAST']],
    ['ANYCAST', ['ANYCAST']],
    ['MULTICAST,ANYCAST', ['MULTICAST', 'ANYCAST']],
    [' MULTICAST , ANYCAST ', ['MULTICAST', 'ANYCAST']],
    ['BOTH', []],
  ])('%j is sent as %j', (value, types) => expect(routingTypesOf(value)).toEqual(types));
});

describe('list switches', () => {
  const search = { onlyFavorites: true, artemisSearchSettings: { onlyManagements: true, hasConsumers: true } };
  it('reads each switch where it is stored', () => {
    expect(ADDRESS_SWITCHES.map((s) => storedSwitch(search, s))).toEqual([false, true, true]);
    expect(QUEUE_SWITCHES.map((s) => storedSwitch(search, s))).toEqual([false, false, false, true, true]);
  });
  it('stores a switch beside the others', () => {
    expect(withStoredSwitch(search, 'onlyDurable', true)).toEqual({ onlyFavorites: true, artemisSearchSettings: { onlyManagements: true, hasConsumers: true, onlyDurable: true } });
    expect(withStoredSwitch({}, 'onlyFavorites', false)).toEqual({ onlyFavorites: false });
  });
  it('fills the address once and queries by it', () => {
    const p = withListDefaults(new URLSearchParams('search=%20or%20'), ADDRESS_SWITCHES, (s) => storedSwitch(search, s as 'onlyManagements'))!;
    expect(withListDefaults(p, ADDRESS_SWITCHES, () => false)).toBeNull();
    expect(addressesQuery('a1', p)).toEqual({ brokerName: 'a1', page: 1, perPage: 20, notEmpty: false, showManagements: true, onlyFavorites: true, search: 'or' });
    const q = withListDefaults(new URLSearchParams('page=3'), QUEUE_SWITCHES, () => true)!;
    expect(queuesQuery('a1', 'orders', q)).toEqual({ brokerName: 'a1', addressName: 'orders', page: 3, perPage: 20, notEmpty: true, onlyEnabled: true, onlyDurable: true, onlyFavorites: true, hasConsumers: true });
  });
});

describe('queue creation', () => {
  it('starts from the defaults with the address\'s first routing type', () => {
    const o = defaultQueueOptions(['ANYCAST', 'MULTICAST']);
    expect(o).toMatchObject({ routingType: 'ANYCAST', maxConsumers: '-1', durable: true, groupBuckets: '-1', delayBeforeDispatch: '0', lastValue: false });
    expect(queueProblems(o)).toEqual(['name']);
  });
  it.each([
    ['a text in a number field', { maxConsumers: 'x' }, ['maxConsumers']],
    ['a fraction', { autoDeleteDelay: '1.5' }, ['autoDeleteDelay']],
    ['negative whole numbers are fine', { groupBuckets: '-1', maxConsumers: '-1' }, []],
  ])('problems: %s', (_n, patch, problems) => expect(queueProblems({ ...defaultQueueOptions(['ANYCAST']), name: 'q', ...patch })).toEqual(problems));
  it('sends every option, texts only when given', () => {
    const q = createQueueQuery('a1', 'orders', { ...defaultQueueOptions(['ANYCAST']), name: ' q1 ', lastValue: true, lastValueKey: 'k', maxConsumers: '5' });
    expect(q).toEqual({
      brokerName: 'a1', addressName: 'orders', queueName: 'q1', routingType: 'ANYCAST', durable: true, maxConsumers: 5,
      purgeOnNoConsumers: false, groupRebalance: false, lastValue: true, nonDestructive: false, autoDelete: false,
      groupBuckets: -1, delayBeforeDispatch: 0, autoDeleteDelay: 0, consumersBeforeDispatch: 0, autoDeleteMessageCount: 0, lastValueKey: 'k',
    });
  });
});

describe('messages', () => {
  it('fills "durable" and the stored search depth once', () => {
    const p = withMessageDefaults(new URLSearchParams('page=2'), 300)!;
    expect(Object.fromEntries(p)).toEqual({ page: '2', durable: 'true', searchDepth: '300' });
    expect(withMessageDefaults(p, 300)).toBeNull();
    expect(withMessageDefaults(new URLSearchParams('durable=false'), undefined)!.get('durable')).toBe('false');
    expect(withMessageDefaults(new URLSearchParams(), undefined)!.get('searchDepth')).toBe('5000');
  });
  it('asks with the address\'s values', () => {
    const p = new URLSearchParams('durable=false&searchDepth=40&fromSize=3&search=x&orderBy=OLDEST_FIRST');
    expect(messagesQuery('a1', 'orders', 'q', p, orderOf(p, undefined))).toEqual({
      brokerName: 'a1', addressName: 'orders', queueName: 'q', page: 1, perPage: 20, orderBy: 'OLDEST_FIRST', searchDepth: 40, durable: false, fromSize: '3', search: 'x',
    });
  });
});

describe('shared messages', () => {
  it('names the broker, the address, the queue and the id', () => {
    expect(shareMembers('a1', 'orders', 'q 1', 12)).toEqual({ brokerName: 'a1', addressName: 'orders', queueName: 'q 1', id: '12' });
  });

  it.each<[string, string | null, number | undefined]>([
    ['this queue', '{"brokerName":"a1","addressName":"orders","queueName":"q","id":"12"}', 12],
    ['the queue under another address', '{"brokerName":"a1","addressName":"other","queueName":"q","id":"12"}', undefined],
    ['a RabbitMQ queue of that name', '{"brokerName":"a1","queueName":"q","id":"12"}', undefined],
    ['a text id', '{"brokerName":"a1","addressName":"orders","queueName":"q","id":"x"}', undefined],
    ['not JSON', 'null', undefined],
  ])('a stored record naming %s', (_name, stored, id) => {
    expect(sharedId(stored, 'a1', 'orders', 'q')).toBe(id);
  });
});

describe('the disk store’s use', () => {
  it.each([
    [0.7239054970703005, '72.39'],
    [0.25, '25'],
    [1, '100'],
    [0, '0'],
    [0.00004, '0'],
    [undefined, ''],
    [Number.NaN, ''],
  ])('the broker’s fraction %s is shown as %j percent', (fraction, shown) => expect(diskStorePercent(fraction)).toBe(shown));
});
