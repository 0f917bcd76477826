import { describe, expect, it } from 'vitest';
import { checkFilter, applyFilter, clearFilter, filterFromAddress, filterQuery, withKind, emptyFilter } from '../shared/sizeDateFilter';
import { unbindCall } from './queue/Bindings';
import { messagesQuery, orderOf, payloadSize, plainValues, shareMembers, sharedId, toTemplate } from './queue/messages';
import { formatDate } from '../shared/date';
import { shareLink } from '../shared/ShareMessageDialog';
import { queuesQuery, storedSwitches, withQueueDefaults, withStoredSwitch } from './queues/list';
import { X_FIELDS, checkShown, emptyQueueForm, formProblems, lockedFlags, queueRequest, withType, type QueueForm, type QueueType } from './queues/queueForm';
import { splitList } from './ui';

const form = (type: QueueType, change: Partial<QueueForm> = {}): QueueForm => ({ ...withType(emptyQueueForm(), type), name: 'q1', ...change });

describe('queue creation', () => {
  it.each([
    ['CLASSIC', { exclusive: true, durable: false, autoDelete: true }],
    ['STREAM', { exclusive: false, durable: true, autoDelete: false }],
    ['QUORUM', { exclusive: false, durable: true, autoDelete: false }],
  ] as const)('%s presets its flags', (type, flags) => {
    const f = withType({ ...emptyQueueForm(), name: 'kept', extra: [{ key: 'a', value: 'b' }] }, type);
    expect({ exclusive: f.exclusive, durable: f.durable, autoDelete: f.autoDelete }).toEqual(flags);
    expect(f.name).toBe('kept');
    expect(f.extra).toEqual([{ key: 'a', value: 'b' }]);
  });

  it('locks Exclusive while Durable is on and Durable while Exclusive is on', () => {
    expect(lockedFlags({ exclusive: true, durable: false, autoDelete: false })).toEqual({ exclusive: false, durable: true });
    expect(lockedFlags({ exclusive: false, durable: true, autoDelete: false })).toEqual({ exclusive: true, durable: false });
    expect(lockedFlags({ exclusive: false, durable: false, autoDelete: false })).toEqual({ exclusive: false, durable: false });
  });

  it.each([
    ['CLASSIC', ['xMessageTtl', 'xExpires', 'xMaxLength', 'xMaxLengthBytes', 'xOverflow', 'xDeadLetterExchange', 'xDeadLetterRoutingKey', 'xMaxPriority', 'xSingleActiveConsumer']],
    ['QUORUM', ['xQuorumInitialGroupSize', 'xQueueLeaderLocator', 'xDeliveryLimit', 'xMaxLength', 'xMaxLengthBytes', 'xMessageTtl', 'xExpires', 'xDeadLetterRoutingKey', 'xDeadLetterExchange', 'xOverflow', 'xSingleActiveConsumer']],
    ['STREAM', ['xMaxAge', 'xMaxLengthBytes', 'xStreamMaxSegmentSizeBytes', 'xStreamFilterSizeBytes', 'xInitialClusterSize']],
  ] as const)('%s offers its optional arguments in order', (type, names) => {
    expect(X_FIELDS[type].map((f) => f.name)).toEqual(names);
  });

  it.each<[string, QueueForm, Record<string, unknown>]>([
    ['a quorum queue with no options: type and flags only', form('QUORUM'), { type: 'QUORUM', exclusive: false, durable: true, autoDelete: false }],
    ['a classic queue: filled numbers as numbers, texts trimmed, empty left out', form('CLASSIC', { x: { xMessageTtl: '60000', xExpires: '', xDeadLetterExchange: ' dlx ', xOverflow: 'drop-head' } }),
      { type: 'CLASSIC', exclusive: true, durable: false, autoDelete: true, xMessageTtl: 60000, xDeadLetterExchange: 'dlx', xOverflow: 'drop-head' }],
    ['a check box the user set is sent', form('CLASSIC', { x: { xSingleActiveConsumer: false } }), { type: 'CLASSIC', exclusive: true, durable: false, autoDelete: true, xSingleActiveConsumer: false }],
    ['a stream: max age as text', form('STREAM', { x: { xMaxAge: '7D', xInitialClusterSize: '3' } }), { type: 'STREAM', exclusive: false, durable: true, autoDelete: false, xMaxAge: '7D', xInitialClusterSize: 3 }],
    ['fields of another type are not sent', form('STREAM', { x: { xMessageTtl: '5' } }), { type: 'STREAM', exclusive: false, durable: true, autoDelete: false }],
    ['extra rows as properties, whole numbers and booleans typed', form('QUORUM', { extra: [{ key: 'x-max-length', value: ' 10 ' }, { key: 'x-flag', value: 'true' }, { key: 'x-name', value: '1.5' }, { key: 'x-big', value: '99999999999999999999' }] }),
      { type: 'QUORUM', exclusive: false, durable: true, autoDelete: false, properties: { 'x-max-length': { value: 10 }, 'x-flag': { value: true }, 'x-name': { value: '1.5' }, 'x-big': { value: '99999999999999999999' } } }],
  ])('request: %s', (_name, f, body) => {
    expect(queueRequest(f)).toEqual(body);
  });

  it('shows an untouched check box in its first state', () => {
    const single = X_FIELDS.CLASSIC.find((f) => f.name === 'xSingleActiveConsumer')!;
    expect(checkShown(form('CLASSIC'), single)).toBe(true);
    expect(checkShown(form('CLASSIC', { x: { xSingleActiveConsumer: false } }), single)).toBe(false);
  });

  it.each<[string, QueueForm, string[]]>([
    ['complete', form('CLASSIC'), []],
    ['no name', form('CLASSIC', { name: ' ' }), ['name']],
    ['an extra row with a key and no value', form('CLASSIC', { extra: [{ key: 'k', value: '' }] }), ['extra.0']],
    ['an extra row with a value and no key', form('CLASSIC', { extra: [{ key: '', value: 'v' }] }), ['extra.0']],
    ['a number field holding text', form('CLASSIC', { x: { xMaxLength: '1e' } }), ['xMaxLength']],
    ['a number field holding a fraction (the broker takes whole numbers)', form('CLASSIC', { x: { xMessageTtl: '1.5' } }), ['xMessageTtl']],
  ])('problems: %s', (_name, f, problems) => {
    expect(formProblems(f)).toEqual(problems);
  });
});

describe('message filter (dates or sizes)', () => {
  it('switching dates to sizes clears both dates, and back clears the sizes', () => {
    const f = { ...emptyFilter(), fromDate: '2024-05-01T10:00:00', toDate: '2024-05-02T10:00:00' };
    const sized = withKind(f, 'SIZE');
    expect(sized).toMatchObject({ kind: 'SIZE', fromDate: '', toDate: '' });
    expect(withKind({ ...sized, fromSize: '1', toSize: '5' }, 'DATE')).toMatchObject({ kind: 'DATE', fromSize: '', toSize: '' });
  });

  it.each([
    ['dates in order', { kind: 'DATE', fromDate: '2024-05-01T10:00:00', toDate: '2024-05-02T10:00:00' }, {}],
    ['dates reversed', { kind: 'DATE', fromDate: '2024-05-03T10:00:00', toDate: '2024-05-02T10:00:00' }, { fromDate: 'fromDateAfter', toDate: 'toDateBefore' }],
    ['sizes reversed', { kind: 'SIZE', fromSize: '10', toSize: '5' }, { fromSize: 'fromSizeAbove', toSize: 'toSizeBelow' }],
    ['equal sizes', { kind: 'SIZE', fromSize: '5', toSize: '5' }, {}],
    ['a negative size', { kind: 'SIZE', fromSize: '-1', toSize: '' }, { fromSize: 'sizeNegative' }],
    ['only one bound', { kind: 'SIZE', fromSize: '', toSize: '7' }, {}],
  ] as const)('checks: %s', (_n, f, problems) => {
    expect(checkFilter({ ...emptyFilter(), ...f })).toEqual(problems);
  });

  it('applying writes the chosen pair, drops the other and returns to page 1', () => {
    const before = new URLSearchParams('page=3&search=x&fromDate=2024-01-01T00:00:00.000Z');
    const next = applyFilter(before, { ...emptyFilter(), kind: 'SIZE', fromSize: '2', toSize: '9' });
    expect(Object.fromEntries(next)).toEqual({ page: '1', search: 'x', fromSize: '2', toSize: '9' });
    const dated = applyFilter(next, { ...emptyFilter(), kind: 'DATE', fromDate: '2024-05-01T10:00:00' });
    expect(dated.has('fromSize')).toBe(false);
    expect(new Date(dated.get('fromDate')!).getTime()).toBe(new Date('2024-05-01T10:00:00').getTime());
    expect(filterFromAddress(next).kind).toBe('SIZE');
    expect(filterQuery(next)).toEqual({ fromSize: 2, toSize: 9 });
    expect(Object.fromEntries(clearFilter(next))).toEqual({ page: '1', search: 'x' });
  });
});

describe('queue list address', () => {
  it('fills the defaults from the stored switches once', () => {
    const stored = storedSwitches({ rabbitSearchSettings: { onlyDurable: true }, onlyFavorites: true });
    expect(stored).toEqual({ onlyNotEmpty: false, onlyDurable: true, onlyFavorites: true });
    const p = withQueueDefaults(new URLSearchParams(), stored)!;
    expect(Object.fromEntries(p)).toEqual({ perPage: '20', page: '1', onlyNotEmpty: 'false', onlyDurable: 'true', onlyFavorites: 'true' });
    expect(withQueueDefaults(p, stored)).toBeNull();
    expect(queuesQuery('r1', p)).toEqual({ brokerName: 'r1', page: 1, perPage: 20, notEmpty: false, onlyDurable: true, onlyFavorites: true });
  });

  it('stores a switch where the settings keep it', () => {
    expect(withStoredSwitch({ rabbitSearchSettings: { seekDirectionSecond: 'OLDEST_FIRST' } }, 'onlyNotEmpty', true)).toEqual({
      rabbitSearchSettings: { seekDirectionSecond: 'OLDEST_FIRST', onlyNotEmpty: true },
    });
    expect(withStoredSwitch({}, 'onlyFavorites', true)).toEqual({ onlyFavorites: true });
  });
});

describe('small parts', () => {
  it.each([
    ['direct|fanout | topic', ['direct', 'fanout', 'topic']],
    ['', []],
    [undefined, []],
  ])('splits %j at "|"', (text, parts) => expect(splitList(text)).toEqual(parts));

  it('orders by the address, else the stored order, else newest first', () => {
    expect(orderOf(new URLSearchParams('orderBy=OLDEST_FIRST'), 'NEWEST_FIRST')).toBe('OLDEST_FIRST');
    expect(orderOf(new URLSearchParams('orderBy=bad'), 'OLDEST_FIRST')).toBe('OLDEST_FIRST');
    expect(orderOf(new URLSearchParams(), undefined)).toBe('NEWEST_FIRST');
    expect(messagesQuery('r', 'q', new URLSearchParams('page=2&search=%20a%20'), 'NEWEST_FIRST', {})).toEqual({
      brokerName: 'r', queueName: 'q', page: 2, perPage: 20, orderBy: 'NEWEST_FIRST', search: 'a',
    });
  });

  it('sizes a payload by its byte count', () => {
    expect(payloadSize({ payloadBytes: '12', payload: 'x' })).toBe(12);
    expect(payloadSize({ payload: 'ё' })).toBe(2);
  });

  // What the backend answers for a message published without a timestamp or any property set.
  const peeked = {
    id: 1, payload: 'p', createDateTime: new Date('0001-01-01T00:00:00Z'),
    properties: { contentType: { value: 'text/plain' }, deliveryMode: { value: '0' }, priority: { value: '0' }, appId: { value: '' }, messageId: { value: 'm1' } },
    headers: { n: { value: 3 }, list: { value: [1, 'a'] }, two: { value: 'x', other: 1 } },
  };

  it('shows a message without a time as no time, and one with a time as the time', () => {
    expect(formatDate(peeked.createDateTime)).toBe('');
    expect(formatDate(new Date(2026, 0, 2, 3, 4, 5))).toBe('02.01.2026 03:04:05');
    expect(formatDate(new Date(Date.UTC(2, 0, 1)))).not.toBe('');
  });

  it('shows properties and headers as plain values, not as records of one value', () => {
    expect(plainValues(peeked.properties)).toEqual({ contentType: 'text/plain', deliveryMode: '0', priority: '0', appId: '', messageId: 'm1' });
    expect(plainValues(peeked.headers)).toEqual({ n: 3, list: [1, 'a'], two: { value: 'x', other: 1 } });
    expect(plainValues(undefined)).toEqual({});
  });

  it('makes a template of the values a message set, each as text', () => {
    expect(toTemplate(peeked)).toEqual({
      type: 'RABBITMQ', payload: 'p', deliveryMode: 'NON_PERSISTENT', payloadEncoding: 'STRING',
      properties: { contentType: 'text/plain', messageId: 'm1' },
      headers: { n: '3', list: '[1,"a"]', two: '{"value":"x","other":1}' },
    });
  });

  it('unbinds an exchange destination as an exchange', () => {
    expect(unbindCall({ destinationType: 'exchange' })).toBe('exchange');
    expect(unbindCall({ destinationType: 'queue' })).toBe('queue');
  });
});

describe('shared messages', () => {
  it('links to "/sharedMessage" with the broker, the queue (blanks and all) and the id', () => {
    const link = shareLink('http://h:1', shareMembers('r 1', 'my queue', { id: 7 }));
    expect(link).toBe('http://h:1/sharedMessage?brokerName=r+1&queueName=my+queue&id=7');
    expect(Object.fromEntries(new URL(link).searchParams)).toEqual({ brokerName: 'r 1', queueName: 'my queue', id: '7' });
  });

  it.each<[string, string | null, number | undefined]>([
    ['this queue', '{"brokerName":"r1","queueName":"q","id":"3"}', 3],
    ['another queue', '{"brokerName":"r1","queueName":"other","id":"3"}', undefined],
    ['another broker', '{"brokerName":"r2","queueName":"q","id":"3"}', undefined],
    ['an Artemis queue of that name', '{"brokerName":"r1","addressName":"a","queueName":"q","id":"3"}', undefined],
    ['no id', '{"brokerName":"r1","queueName":"q"}', undefined],
    ['id 0', '{"brokerName":"r1","queueName":"q","id":"0"}', undefined],
    ['not JSON', '{brokerName', undefined],
    ['nothing stored', null, undefined],
  ])('a stored record naming %s', (_name, stored, id) => {
    expect(sharedId(stored, 'r1', 'q')).toBe(id);
  });
});
