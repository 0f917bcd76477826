import { describe, expect, it } from 'vitest';
import type { Model } from '../api/models';
import {
  CONSUMER_KEYS, STREAM_KEYS, configOf, entriesOf, offeredKeys, problemsOf, setAt, withKey, type Entries, type FormValue,
} from './config/keyTable';
import { emptyForm } from '../templates/variants';
import { isConcreteSubject, subjectMatches } from './subjects';
import { natsStream } from './variants';
import {
  consumerBody, consumerFormOf, consumerProblems, createStreamBody, limitText, messagesQuery, orderOf, sharedMessageLink, sharedSeq,
  storedOrder, streamFormOf, streamProblems, streamsQuery, subjectsOf, toTemplate, updateStreamBody, withStoredOrder,
} from './model';

const streamConfig = (entries: Entries) => configOf(STREAM_KEYS, entries);
const consumerConfig = (entries: Entries) => configOf(CONSUMER_KEYS, entries);

describe('the key table', () => {
  it('has each key once, and knows only fields of the records it edits', () => {
    for (const keys of [STREAM_KEYS, CONSUMER_KEYS]) {
      const names = keys.map((k) => k.key);
      expect(new Set(names).size).toBe(names.length);
    }
    expect(STREAM_KEYS.map((k) => k.key)).not.toContain('name');
    expect(CONSUMER_KEYS.map((k) => k.key)).not.toContain('description');
  });

  it.each<[string, Entries, Partial<Model<'NatsStreamConfigDto'>>]>([
    ['numbers as numbers, negative ones too', [{ key: 'maxMsgs', value: '1000' }, { key: 'maxBytes', value: '-1' }], { maxMsgs: 1000, maxBytes: -1 }],
    ['a switch sends false as well as true', [{ key: 'denyDelete', value: false }, { key: 'sealed', value: true }], { denyDelete: false, sealed: true }],
    ['a choice, and a duration in upper case', [{ key: 'storageType', value: 'memory' }, { key: 'maxAge', value: 'p1dt2h' }], { storageType: 'memory', maxAge: 'P1DT2H' }],
    ['empty inputs send nothing', [{ key: 'maxMsgs', value: '' }, { key: 'retentionPolicy', value: '' }, { key: 'duplicateWindow', value: ' ' }], {}],
    ['a wrong number, duration or choice sends nothing', [{ key: 'maxMsgs', value: '1.5' }, { key: 'maxAge', value: '10s' }, { key: 'compression', value: 'gzip' }], {}],
    ['a nested object field by field, its empty fields left out', [{ key: 'rePublish', value: { source: 'a.>', destination: ' b.> ', headersOnly: false } }], { rePublish: { source: 'a.>', destination: 'b.>', headersOnly: false } }],
    ['an object with nothing filled sends nothing', [{ key: 'subjectTransform', value: { source: '', destination: '' } }], {}],
    ['a list inside an object', [{ key: 'placement', value: { cluster: 'c1', tags: ['ssd', '', 'eu'] } }], { placement: { cluster: 'c1', tags: ['ssd', 'eu'] } }],
    ['a list of objects, a date as an instant, empty items dropped', [{ key: 'sources', value: [{ name: 'S1', filterSubject: '', startSeq: '5', startTime: '2024-05-01T10:00:00.000Z' }, { name: '', filterSubject: '', startSeq: '', startTime: '' }] }],
      { sources: [{ name: 'S1', startSeq: 5, startTime: new Date('2024-05-01T10:00:00.000Z') }] }],
    ['a nested duration and number', [{ key: 'consumerLimits', value: { inactiveThreshold: 'PT5M', maxAckPending: '10' } }], { consumerLimits: { inactiveThreshold: 'PT5M', maxAckPending: 10 } }],
  ])('stream settings: %s', (_name, entries, config) => {
    expect(streamConfig(entries)).toEqual(config);
  });

  it.each<[string, Entries, Partial<Model<'NatsConsumerConfigDto'>>]>([
    ['policies, durations and numbers', [{ key: 'deliverPolicy', value: 'by_start_sequence' }, { key: 'startSequence', value: '7' }, { key: 'ackWait', value: 'PT30S' }, { key: 'maxDeliver', value: '3' }],
      { deliverPolicy: 'by_start_sequence', startSequence: 7, ackWait: 'PT30S', maxDeliver: 3 }],
    ['a start time as an instant', [{ key: 'startTime', value: '2024-01-02T03:04:05.000Z' }], { startTime: new Date('2024-01-02T03:04:05.000Z') }],
    ['switches and texts', [{ key: 'headersOnly', value: true }, { key: 'filterSubject', value: 'orders.*' }], { headersOnly: true, filterSubject: 'orders.*' }],
  ])('consumer settings: %s', (_name, entries, config) => {
    expect(consumerConfig(entries)).toEqual(config);
  });

  it.each<[string, Entries, Record<string, string>]>([
    ['a number that is not whole', [{ key: 'maxMsgs', value: '1e3' }], { maxMsgs: 'number' }],
    ['a duration without its P', [{ key: 'maxAge', value: '1D' }], { maxAge: 'duration' }],
    ['"P" and "PT" alone are no duration', [{ key: 'maxAge', value: 'P' }, { key: 'duplicateWindow', value: 'PT' }], { maxAge: 'duration', duplicateWindow: 'duration' }],
    ['a problem deep in a list of objects', [{ key: 'sources', value: [{ name: 'a', startSeq: '1' }, { name: 'b', startSeq: 'x' }] }], { 'sources.1.startSeq': 'number' }],
    ['a problem inside an object', [{ key: 'consumerLimits', value: { inactiveThreshold: '5m', maxAckPending: '' } }], { 'consumerLimits.inactiveThreshold': 'duration' }],
    ['empty inputs are no problem', [{ key: 'maxMsgs', value: '' }, { key: 'maxAge', value: '' }], {}],
  ])('problems: %s', (_name, entries, problems) => {
    expect(problemsOf(STREAM_KEYS, entries)).toEqual(problems);
  });

  it('reads a record back into the entries it was made of, in the table\'s order', () => {
    const config: Model<'NatsStreamConfigDto'> = {
      name: 'S', subjects: ['a'], maxMsgs: -1, storageType: 'file', denyPurge: false, maxAge: 'PT1H',
      placement: { cluster: 'c', tags: ['x'] }, sources: [{ name: 'A', startTime: new Date('2024-05-01T10:00:00Z') }],
    };
    const entries = entriesOf(STREAM_KEYS, config);
    expect(entries.map((e) => e.key)).toEqual(['storageType', 'maxMsgs', 'maxAge', 'denyPurge', 'placement', 'sources']);
    expect(entries.find((e) => e.key === 'maxMsgs')?.value).toBe('-1');
    expect(entries.find((e) => e.key === 'placement')?.value).toEqual({ cluster: 'c', tags: ['x'] });
    // Every field of a nested object has an input, the unset ones empty.
    expect(entries.find((e) => e.key === 'sources')?.value).toEqual([{ name: 'A', filterSubject: '', startSeq: '', startTime: '2024-05-01T10:00:00.000Z' }]);
    const { name: _n, subjects: _s, ...rest } = config;
    expect(streamConfig(entries)).toEqual(rest);
  });

  it('offers each key once: an added key is no longer offered and is not added twice', () => {
    let entries: Entries = [];
    entries = withKey(STREAM_KEYS, entries, 'maxMsgs');
    entries = withKey(STREAM_KEYS, entries, 'rePublish');
    expect(offeredKeys(STREAM_KEYS, entries).map((k) => k.key)).not.toContain('maxMsgs');
    expect(offeredKeys(STREAM_KEYS, entries)).toHaveLength(STREAM_KEYS.length - 2);
    expect(withKey(STREAM_KEYS, entries, 'maxMsgs')).toBe(entries);
    expect(withKey(STREAM_KEYS, entries, 'noSuchKey')).toBe(entries);
    expect(entries).toEqual([
      { key: 'maxMsgs', value: '' },
      { key: 'rePublish', value: { source: '', destination: '', headersOnly: false } },
    ]);
    // Editing starts from the record: its keys are not offered again.
    const offered = offeredKeys(CONSUMER_KEYS, entriesOf(CONSUMER_KEYS, { ackPolicy: 'explicit', durable: 'd' })).map((k) => k.key);
    expect(offered).not.toContain('ackPolicy');
    expect(offered).not.toContain('durable');
    expect(offered).toHaveLength(CONSUMER_KEYS.length - 2);
  });

  it('keeps what the base record has outside the table, and drops a table key taken out of the editor', () => {
    const base: Model<'NatsConsumerConfigDto'> = { name: 'c1', durable: 'c1', maxBytes: 1024, ackWait: 'PT30S', maxDeliver: 5 };
    const entries = entriesOf(CONSUMER_KEYS, base).filter((e) => e.key !== 'maxDeliver');
    expect(configOf(CONSUMER_KEYS, entries, base)).toEqual({ name: 'c1', durable: 'c1', maxBytes: 1024, ackWait: 'PT30S' });
  });

  it.each<[string, FormValue, (string | number)[], FormValue, FormValue]>([
    ['a field of an object', { a: '1', b: '2' }, ['b'], '3', { a: '1', b: '3' }],
    ['an item of a list', ['x', 'y'], [1], 'z', ['x', 'z']],
    ['a field of an object in a list', [{ name: 'a' }, { name: 'b' }], [0, 'name'], 'c', [{ name: 'c' }, { name: 'b' }]],
  ])('setAt: %s', (_name, value, path, next, out) => {
    expect(setAt(value, path, next)).toEqual(out);
    expect(value).not.toEqual(out);
  });
});

describe('the drawers', () => {
  const stream: Model<'NatsStreamDto'> = {
    name: 'orders', config: { name: 'orders', subjects: ['orders.new', 'orders.paid'], description: 'the orders', maxMsgs: 100, retentionPolicy: 'limits', noAck: false },
  };

  it('a new stream: name, subjects cleaned, description, the keys; no name is a problem', () => {
    const f = { ...streamFormOf(), name: ' s1 ', subjects: ['a.>', ' ', 'a.>', 'b'], entries: [{ key: 'maxMsgs', value: '5' }] };
    expect(createStreamBody(f)).toEqual({ name: 's1', config: { subjects: ['a.>', 'b'], maxMsgs: 5, description: undefined } });
    expect(streamProblems(streamFormOf()).name).toBe('required');
    expect(streamProblems(f)).toEqual({ params: {} });
  });

  it('a changed stream sends its whole settings, with what the drawer changed', () => {
    const f = streamFormOf(stream);
    expect(f.entries.map((e) => e.key)).toEqual(['retentionPolicy', 'maxMsgs', 'noAck']);
    expect(updateStreamBody(f, stream.config)).toEqual(stream.config);
    const changed = { ...f, description: '', subjects: ['orders.*'], entries: f.entries.filter((e) => e.key !== 'noAck').map((e) => (e.key === 'maxMsgs' ? { ...e, value: '200' } : e)) };
    expect(updateStreamBody(changed, stream.config)).toEqual({ name: 'orders', subjects: ['orders.*'], maxMsgs: 200, retentionPolicy: 'limits' });
  });

  it('editing a consumer keeps its name and stream, and sends them unchanged', () => {
    const consumer: Model<'NatsConsumerDto'> = { name: 'c1', streamName: 'orders', config: { name: 'c1', durable: 'c1', description: 'd', ackPolicy: 'explicit', maxDeliver: 3 } };
    const f = consumerFormOf(consumer);
    expect(consumerBody(f, consumer.config)).toEqual({ name: 'c1', streamName: 'orders', config: consumer.config });
    const edited = { ...f, entries: f.entries.map((e) => (e.key === 'maxDeliver' ? { ...e, value: '9' } : e)) };
    expect(consumerBody(edited, consumer.config)).toEqual({ name: 'c1', streamName: 'orders', config: { ...consumer.config, maxDeliver: 9 } });
  });

  it('a new consumer: its stream from the page, name and stream required', () => {
    const f = consumerFormOf(undefined, 'orders');
    expect(f.stream).toBe('orders');
    expect(consumerProblems(f)).toEqual({ name: 'required', params: {} });
    expect(consumerProblems(consumerFormOf())).toEqual({ name: 'required', stream: 'required', params: {} });
    expect(consumerBody({ ...f, name: 'c2', entries: [{ key: 'ackPolicy', value: 'all' }] })).toEqual({ name: 'c2', streamName: 'orders', config: { ackPolicy: 'all', description: undefined } });
  });
});

describe('pages', () => {
  it.each<[number | undefined, string]>([
    [-1, 'Без ограничения'],
    [0, '0 B'],
    [1024, '1 KB'],
    [undefined, ''],
  ])('a limit of %s shows "%s"', (v, text) => {
    expect(limitText(v, (n) => (n === 1024 ? '1 KB' : `${n} B`), 'Без ограничения')).toBe(text);
  });

  it('the stream list: page 1 and 20 a page, "Только избранные" from the address over the stored one', () => {
    expect(streamsQuery('b', new URLSearchParams(''), true)).toEqual({ brokerName: 'b', page: 1, perPage: 20, onlyFavorites: true });
    expect(streamsQuery('b', new URLSearchParams('onlyFavorites=false&page=3&search=%20ord%20'), true)).toEqual({ brokerName: 'b', page: 3, perPage: 20, onlyFavorites: false, search: 'ord' });
  });

  it('the messages: the address, the order, the depth and the filter', () => {
    const p = new URLSearchParams('page=2&search=x');
    expect(messagesQuery('b', 's', p, 'OLDEST_FIRST', 300, { fromSize: 10, toDate: new Date('2024-01-01T00:00:00Z') })).toEqual({
      brokerName: 'b', streamName: 's', page: 2, perPage: 20, searchDepth: 300, orderBy: 'OLDEST_FIRST', search: 'x', fromSize: '10', toDate: new Date('2024-01-01T00:00:00Z'),
    });
  });

  it('the sort order: the address, else the stored one, else newest first; a change is stored beside the rest', () => {
    const stored = { onlyFavorites: true, natsSearchSettings: { seekDirectionSecond: 'OLDEST_FIRST' } };
    expect(orderOf(new URLSearchParams(''), storedOrder(stored))).toBe('OLDEST_FIRST');
    expect(orderOf(new URLSearchParams('orderBy=NEWEST_FIRST'), storedOrder(stored))).toBe('NEWEST_FIRST');
    expect(orderOf(new URLSearchParams('orderBy=bad'), storedOrder({}))).toBe('NEWEST_FIRST');
    expect(withStoredOrder(stored, 'NEWEST_FIRST')).toEqual({ onlyFavorites: true, natsSearchSettings: { seekDirectionSecond: 'NEWEST_FIRST' } });
  });

  it('the subjects: configured ones first, then those only the messages name', () => {
    expect(subjectsOf({ config: { subjects: ['a.*', 'b'] }, streamState: { subjects: ['a.1', 'b'] } })).toEqual(['a.*', 'b', 'a.1']);
    expect(subjectsOf(undefined)).toEqual([]);
  });

  it('a message as a template: payload, headers without those the backend adds to each send, subject', () => {
    expect(toTemplate({ payload: 'p', headers: { 'Nats-Msg-Id': '1', 'Nats-Expected-Stream': 's', k: 'v' }, subject: 'a.b' })).toEqual({ type: 'NATS', payload: 'p', headers: { k: 'v' }, subject: 'a.b' });
  });

  it('a shared message: the link names it, and only this stream\'s record opens it', () => {
    const link = new URL(sharedMessageLink('http://x', 'b 1', 's', 9));
    expect([link.pathname, link.searchParams.get('brokerName'), link.searchParams.get('streamName'), link.searchParams.get('seq')]).toEqual(['/sharedMessage', 'b 1', 's', '9']);
    const stored = JSON.stringify({ brokerName: 'b 1', streamName: 's', seq: '9' });
    expect(sharedSeq(stored, 'b 1', 's')).toBe(9);
    expect(sharedSeq(stored, 'b 1', 'other')).toBeUndefined();
    expect(sharedSeq('not json', 'b 1', 's')).toBeUndefined();
    expect(sharedSeq(JSON.stringify({ brokerName: 'b 1', streamName: 's', seq: '0' }), 'b 1', 's')).toBeUndefined();
  });
});

describe('the subject a message is sent to', () => {
  it.each([
    ['orders.>', 'orders.new', true],
    ['orders.>', 'orders.eu.paid', true],
    ['orders.>', 'orders', false],
    ['orders.*', 'orders.new', true],
    ['orders.*', 'orders.eu.paid', false],
    ['*.new', 'orders.new', true],
    ['orders.new', 'orders.new', true],
    ['orders.new', 'orders.paid', false],
    ['a.*.c', 'a.b.c', true],
    ['a.*.c', 'a.b.d', false],
  ])('%s takes %s: %s', (pattern, subject, takes) => {
    expect(subjectMatches(pattern, subject)).toBe(takes);
  });

  it.each([
    ['orders.new', true],
    ['orders.>', false],
    ['orders.*', false],
    ['*', false],
    ['orders..new', false],
    ['orders.', false],
    ['orders new', false],
    ['', false],
  ])('%j is a concrete subject: %s', (subject, concrete) => {
    expect(isConcreteSubject(subject)).toBe(concrete);
  });

  it('a send form refuses a wildcard or a subject the stream does not take, and asks for one', () => {
    const rules = (subject: string, subjects = ['orders.>']) => natsStream.fieldRules!({ ...emptyForm(), subject }, { subjects });
    expect(rules('orders.new')).toEqual({});
    expect(rules(' orders.new ')).toEqual({});
    expect(rules('orders.>')).toEqual({ subject: 'subjectWildcard' });
    expect(rules('other.new')).toEqual({ subject: 'subjectOutside' });
    expect(rules('')).toEqual({ subject: 'subjectRequired' });
    expect(rules('anything', [])).toEqual({});
    expect(natsStream.request({ variant: 'nats-stream', broker: 'b', name: 'ORDERS' }, { ...emptyForm(), subject: ' orders.new ' }, [])).toMatchObject({ subjectName: 'orders.new' });
  });
});
