// Tables of the Kafka pages' pure parts: the addresses and queries of the
// topic list, the message tab and the consumer groups; the filter's and the
// topic form's checks and bodies; the offset reset; the summary's figures;
// the statistics' helpers; the live tail's reply and item readers and cap.
import { describe, expect, it } from 'vitest';
import type { Model } from '../api/models';
import {
  checkReset, groupsQuery, groupTopics, hasProblems, resetBody, withGroupDefaults, withGroupSearch, withGroupSort, withoutGroupSearch, type ResetForm,
} from './groups/groups';
import {
  applyFilter, checkFilter, clearFilter, downloadQuery, filterFromAddress, liveFilter, liveStart, messagesQuery, partitionsOf, withLimit, withMessageDefaults,
  type FilterForm,
} from './messages/address';
import { appendCapped, readItem, readReply } from './messages/liveTail';
import { messageRecord, sharedMessageLink } from './messages/MessageDetail';
import { createMessageStore } from './messages/store';
import { logdirRow, nodeRows, savedConfigInterval, shownConfigs, summaryFigures } from './nodes/nodes';
import { analysisPhase, passedSince, percentShown } from './topic/Statistics';
import { sortOrderOf, topicsQuery, withListDefaults, withSort, withSwitch } from './topics/list';
import {
  checkPartitionIncrease, choosableNames, configsOf, createBody, editForm, emptyForm, humanDuration, policyOf, topicSchema, updateBody, type TopicFormValues,
} from './topics/topicForm';
import { ResponseError } from '../api/runtime';

const P = (s: string) => new URLSearchParams(s);

describe('the topic list address', () => {
  it('fills the missing defaults once, from the stored switches', () => {
    expect(withListDefaults(P(''), { showInternal: true, onlyFavorites: false })?.toString()).toBe('perPage=20&page=1&showInternal=true&onlyFavorites=false');
    expect(withListDefaults(P('perPage=20&page=3&showInternal=false&onlyFavorites=true'), { showInternal: true, onlyFavorites: false })).toBeNull();
  });
  it.each([
    ['name', 'ascend', 'page=1&sortBy=name&sortDirection=asc'],
    ['partitions', 'descend', 'page=1&sortBy=partitions&sortDirection=desc'],
    ['size', null, 'page=1'],
    ['messages', 'ascend', 'page=1'],
  ] as const)('a sort of %s %s', (column, order, address) => {
    expect(withSort(P('page=4&sortBy=name&sortDirection=asc'), column, order).toString()).toBe(address);
  });
  it('a switch goes back to page 1', () => {
    expect(withSwitch(P('page=3&showInternal=false'), 'showInternal', true).toString()).toBe('page=1&showInternal=true');
  });
  it('the query: numbers checked, the search trimmed, the sorting mapped', () => {
    expect(topicsQuery('c', P('page=2&perPage=50&showInternal=true&onlyFavorites=false&q=%20ord%20&sortBy=partitions&sortDirection=desc'))).toEqual({
      clusterName: 'c', page: 2, perPage: 50, showInternal: true, onlyFavorites: false, search: 'ord', orderBy: 'TOTAL_PARTITIONS', sortOrder: 'DESC',
    });
    expect(topicsQuery('c', P('page=-1&perPage=x&sortBy=bogus'))).toEqual({ clusterName: 'c', page: 1, perPage: 20, showInternal: false, onlyFavorites: false });
    expect(sortOrderOf(P('sortBy=size&sortDirection=desc'), 'size')).toBe('descend');
    expect(sortOrderOf(P('sortBy=size'), 'name')).toBeNull();
  });
});

const filter = (patch: Partial<FilterForm> = {}): FilterForm => ({ seekType: 'OFFSET', fromOffset: '', toOffset: '', fromDate: '', toDate: '', partitions: [], ...patch });

describe('the message tab address', () => {
  it('fills page, limit, direction, seek type and depth from the stored search settings', () => {
    expect(withMessageDefaults(P(''), { seekDirection: 'BACKWARD', seekType: 'TIMESTAMP', searchDepth: 300 })?.toString()).toBe(
      'page=1&limit=20&seekDirection=BACKWARD&seekType=TIMESTAMP&searchDepth=300',
    );
    expect(withMessageDefaults(P(''), { seekDirection: 'SIDEWAYS', searchDepth: 0 })?.toString()).toBe('page=1&limit=20&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000');
    expect(withMessageDefaults(P('page=2&limit=5&seekDirection=FORWARD&seekType=OFFSET&searchDepth=10'), {})).toBeNull();
  });
  it.each([
    ['partitions=2,0,2', [0, 2]],
    ['seekTo=1::15,3::7', [1, 3]],
    ['partitions=&seekTo=4::1', [4]],
    ['partitions=a,-1,1.5,3', [3]],
    ['', []],
  ])('the partitions of %s', (address, partitions) => {
    expect(partitionsOf(P(address))).toEqual(partitions);
  });
  it.each([
    [filter({ fromOffset: '10', toOffset: '5' }), { fromOffset: 'messages.fromOffsetAbove', toOffset: 'messages.toOffsetBelow' }],
    [filter({ fromOffset: '-1' }), { fromOffset: 'messages.negative' }],
    [filter({ toOffset: '1.5' }), { toOffset: 'messages.wholeNumber' }],
    [filter({ fromOffset: '5', toOffset: '5' }), {}],
    [filter({ seekType: 'TIMESTAMP', fromDate: '2024-05-02T00:00:00', toDate: '2024-05-01T00:00:00' }), { fromDate: 'messages.fromDateAfter', toDate: 'messages.toDateBefore' }],
    [filter({ seekType: 'TIMESTAMP', fromOffset: '-1', fromDate: '2024-05-01T00:00:00' }), {}],
  ])('the filter check %#', (f, problems) => {
    expect(checkFilter(f)).toEqual(problems);
  });
  it('"Применить": page 1, the seek type\'s own fields, partitions only when not all', () => {
    const base = P('page=3&limit=20&fromDate=x&seekTo=0::1');
    expect(applyFilter(base, filter({ fromOffset: ' 0 ', toOffset: '5', partitions: [3, 1, 0, 2] }), [0, 1, 2, 3]).toString()).toBe(
      'page=1&limit=20&seekType=OFFSET&fromOffset=0&toOffset=5',
    );
    expect(applyFilter(base, filter({ partitions: [2, 0, 2], keySerde: 'String', valueSerde: 'Int64' }), [0, 1, 2, 3]).toString()).toBe(
      'page=1&limit=20&seekType=OFFSET&partitions=0%2C2&keySerde=String&valueSerde=Int64',
    );
    const dated = applyFilter(P(''), filter({ seekType: 'TIMESTAMP', fromOffset: '7', fromDate: '2024-05-01T10:00:00' }), []);
    expect(dated.get('fromOffset')).toBeNull();
    expect(dated.get('fromDate')).toBe(new Date('2024-05-01T10:00:00').toISOString());
  });
  it('"Очистить всё" removes the filter only', () => {
    expect(clearFilter(P('page=4&limit=5&q=a&fromOffset=1&partitions=0&keySerde=String&seekTo=0::1')).toString()).toBe('page=1&limit=5&q=a');
  });
  it('the form reads the address back', () => {
    expect(filterFromAddress(P('seekType=OFFSET&fromOffset=3&partitions=1,0&valueSerde=Int32'))).toEqual({
      seekType: 'OFFSET', fromOffset: '3', toOffset: '', fromDate: '', toDate: '', partitions: [0, 1], keySerde: undefined, valueSerde: 'Int32',
    });
  });
  const full = 'page=2&limit=5&seekDirection=BACKWARD&seekType=OFFSET&searchDepth=300&q=%20ord%20&fromOffset=1&toOffset=9&partitions=0,2&keySerde=String';
  it('the search waits for its five settings and is not made in live mode', () => {
    expect(messagesQuery('c', 't', P('page=1&limit=5'), false)).toBeNull();
    expect(messagesQuery('c', 't', P('page=1&limit=5&seekDirection=TAILING&seekType=OFFSET&searchDepth=1'), false)).toBeNull();
  });
  it('the search passes the filter only while it is open', () => {
    expect(messagesQuery('c', 't', P(full), false)).toEqual({ clusterName: 'c', topicName: 't', limit: 5, page: 2, searchDepth: 300, seekDirection: 'BACKWARD', q: 'ord' });
    expect(messagesQuery('c', 't', P(full), true)).toEqual({
      clusterName: 'c', topicName: 't', limit: 5, page: 2, searchDepth: 300, seekDirection: 'BACKWARD', q: 'ord', partitions: [0, 2], keySerde: 'String', fromOffset: 1, toOffset: 9,
    });
  });
  it('the download has no paging, the text as "search"', () => {
    expect(downloadQuery('c', 't', P(full), true)).toEqual({
      clusterName: 'c', topicName: 't', seekDirection: 'BACKWARD', search: 'ord', partitions: [0, 2], keySerde: 'String', fromOffset: 1, toOffset: 9,
    });
    expect(downloadQuery('c', 't', P('seekDirection=TAILING'), false)).toEqual({ clusterName: 'c', topicName: 't', seekDirection: 'FORWARD' });
  });
  it('the live start: serialisers from the address or the defaults, all partitions as none', () => {
    expect(liveStart('c', 't', P(''), { keySerde: 'String', valueSerde: 'String' })).toEqual({ broker: 'c', topicName: 't', keySerde: 'String', valueSerde: 'String', partitions: [] });
    expect(liveStart('c', 't', P('valueSerde=Int64&partitions=3,1'), { keySerde: 'String', valueSerde: 'String' })).toEqual({
      broker: 'c', topicName: 't', keySerde: 'String', valueSerde: 'Int64', partitions: [1, 3],
    });
  });
  it('a page size goes back to page 1; a live search keeps key or content matches', () => {
    expect(withLimit(P('page=4&limit=20'), 5).toString()).toBe('page=1&limit=5');
    const rows = [{ key: 'order-7', content: '{}' }, { key: 'x', content: 'has order-7' }, { key: 'y', content: 'z' }];
    expect(liveFilter(rows, ' order-7 ')).toHaveLength(2);
    expect(liveFilter(rows, '')).toBe(rows);
  });
});

describe('the live tail', () => {
  it.each([
    [[1, 2], [3], 5, [1, 2, 3]],
    [[1, 2, 3, 4], [5, 6], 5, [2, 3, 4, 5, 6]],
    [[1], [2, 3, 4, 5, 6, 7], 5, [3, 4, 5, 6, 7]],
    [[1, 2], [], 5, [1, 2]],
  ])('appendCapped(%j, %j, %i)', (rows, incoming, limit, out) => {
    expect(appendCapped(rows, incoming, limit)).toEqual(out);
  });
  it('keeps the last 500 of 100,000', () => {
    let rows: number[] = [];
    for (let i = 0; i < 100000; i += 250) rows = appendCapped(rows, Array.from({ length: 250 }, (_, j) => i + j));
    expect(rows).toHaveLength(500);
    expect(rows[0]).toBe(99500);
    expect(rows[499]).toBe(99999);
  });
  it.each([
    ['{"topic":"/user/queue/kafka/c/t/String/default/all"}', { topic: '/user/queue/kafka/c/t/String/default/all' }],
    ['{"error":"no such topic"}', { error: { kind: 'reply', text: 'no such topic' } }],
    ['{"error":{"code":"X"}}', { error: { kind: 'reply', text: '{"code":"X"}' } }],
    ['{"topic":""}', { error: { kind: 'noTopic' } }],
    ['{}', { error: { kind: 'noTopic' } }],
    ['[1]', { error: { kind: 'badReply', detail: '[1]' } }],
  ])('the reply %s', (body, read) => {
    expect(readReply(body)).toEqual(read);
  });
  it('an unreadable reply is a bad reply', () => {
    expect(readReply('{')).toMatchObject({ error: { kind: 'badReply' } });
  });
  it.each([
    ['{"message":{"type":"MESSAGE","message":{"offset":1,"partition":0}}}', { type: 'MESSAGE', record: { offset: 1, partition: 0 } }],
    ['{"message":{"type":"CONSUMING","consuming":{"bytesConsumed":5}}}', { type: 'CONSUMING', consuming: { bytesConsumed: 5 } }],
    ['{"message":{"type":"PHASE","phase":{"name":"x"}}}', { type: 'OTHER' }],
    ['{"message":{"type":"MESSAGE"}}', { type: 'OTHER' }],
    ['null', { type: 'OTHER' }],
    ['{"topicError":{"message":"topic orders not found"}}', { error: { kind: 'topic', text: 'topic orders not found' } }],
    ['{"topicError":{"errorCode":"X"}}', { error: { kind: 'topic', text: '{"errorCode":"X"}' } }],
  ])('the item %s', (body, read) => {
    expect(readItem(body)).toEqual(read);
  });
  it('an unreadable item is a bad message', () => {
    expect(readItem('nope')).toMatchObject({ error: { kind: 'badMessage' } });
  });
  it('the store: a search replaces, a live batch appends within the cap and counts', () => {
    const s = createMessageStore(3);
    const m = (offset: number) => ({ offset, partition: 0 }) as Model<'TopicMessage'>;
    s.replace([m(1), m(2)], null);
    s.append([m(3), m(4)]);
    expect(s.get().rows.map((r) => r.offset)).toEqual([2, 3, 4]);
    expect(s.get().received).toBe(2);
    s.append([m(5)], 40);
    expect(s.get().received).toBe(42);
    s.replace([m(9)], null);
    expect(s.get()).toMatchObject({ rows: [m(9)], received: 0 });
  });
});

describe('a message row', () => {
  const m = { offset: 7, partition: 2, key: 'k', content: '{"a":1}', headers: { h: 'v' }, timestamp: new Date('2024-05-01T10:00:00Z') } as unknown as Model<'TopicMessage'>;
  it('its record: tab-indented JSON in the fixed order', () => {
    expect(messageRecord(m)).toBe('{\n\t"Content": "{\\"a\\":1}",\n\t"Offset": 7,\n\t"Key": "k",\n\t"Partition": 2,\n\t"Headers": {\n\t\t"h": "v"\n\t},\n\t"Timestamp": "2024-05-01T10:00:00.000Z"\n}');
  });
  it('its shared link, String serialisers when missing', () => {
    expect(sharedMessageLink('http://h', 'c 1', 't', m)).toBe('http://h/sharedMessage?clusterName=c+1&topicName=t&offset=7&partition=2&keySerde=String&valueSerde=String');
  });
});

const values = (patch: Partial<TopicFormValues> = {}): TopicFormValues => ({ ...emptyForm(), name: 'orders', partitions: '3', ...patch });
const problems = (mode: 'create' | 'edit', v: TopicFormValues) => {
  const r = topicSchema(mode).safeParse(v);
  // The form shows each field's first problem.
  const out: Record<string, string> = {};
  if (!r.success) for (const i of r.error.issues) out[i.path.join('.')] ??= i.message;
  return out;
};

describe('the topic form', () => {
  it.each([
    [values(), {}],
    [values({ name: '' }), { name: 'form.required' }],
    [values({ name: 'a b' }), { name: 'form.nameRule' }],
    [values({ name: 'x'.repeat(250) }), { name: 'form.nameLength' }],
    [values({ partitions: '0' }), { partitions: 'form.partitionsRule' }],
    [values({ partitions: '2147483648' }), { partitions: 'form.partitionsRule' }],
    [values({ minInSync: '1.5', maxMessageBytes: '-3' }), { minInSync: 'form.wholeNumber', maxMessageBytes: 'form.wholeNumber' }],
    [values({ retentionMs: '0' }), { retentionMs: 'form.retentionPositive' }],
    [values({ minInSync: '', replicationFactor: '' }), {}],
  ])('create check %#', (v, out) => {
    expect(problems('create', v)).toEqual(out);
  });
  it('an edit checks neither the name nor the partitions', () => {
    expect(problems('edit', values({ name: 'a b', partitions: '' }))).toEqual({});
  });
  it('the bodies: texts, empty values left out, "compact,delete" for both policies', () => {
    const v = values({ cleanupPolicy: 'compact_delete', minInSync: '', replicationFactor: '2', extra: [{ name: 'compression.type', value: 'lz4' }, { name: ' ', value: 'x' }] });
    expect(configsOf(v)).toEqual({ 'cleanup.policy': 'compact,delete', 'retention.ms': '604800000', 'retention.bytes': '-1', 'max.message.bytes': '1000012', 'compression.type': 'lz4' });
    expect(createBody(v)).toEqual({ name: 'orders', partitions: 3, replicationFactor: 2, configs: configsOf(v) });
    expect(createBody(values({ replicationFactor: '' }))).not.toHaveProperty('replicationFactor');
    expect(updateBody(v)).toEqual({ configs: configsOf(v) });
  });
  it.each([
    ['compact,delete', 'compact_delete'],
    ['delete, compact', 'compact_delete'],
    ['COMPACT', 'compact'],
    ['', 'delete'],
    [undefined, 'delete'],
  ])('the policy of %j', (value, policy) => {
    expect(policyOf(value)).toBe(policy);
  });
  it('an edit starts from the topic: its settings, changed extra settings, defaults otherwise', () => {
    const details = { name: 't', partitionCount: 4, replicationFactor: 1 } as Model<'TopicDetails'>;
    const configs = [
      { name: 'cleanup.policy', value: 'compact,delete' },
      { name: 'retention.ms', value: '86400000' },
      { name: 'compression.type', value: 'producer' },
      { name: 'segment.ms', value: '100' },
    ] as Model<'TopicConfig'>[];
    expect(editForm(details, configs)).toEqual({
      name: 't', partitions: '4', cleanupPolicy: 'compact_delete', minInSync: '1', replicationFactor: '1', retentionMs: '86400000', retentionBytes: '-1', maxMessageBytes: '1000012',
      extra: [{ name: 'segment.ms', value: '100' }],
    });
  });
  it('the extra rows choose known names not taken; an edit only dynamic ones', () => {
    const free = choosableNames(['compression.type'], '', undefined);
    expect(free).not.toContain('compression.type');
    expect(free).not.toContain('retention.ms');
    expect(free).toContain('segment.ms');
    expect(choosableNames(['compression.type'], 'compression.type')).toContain('compression.type');
    const configs = [{ name: 'segment.ms', source: 'DYNAMIC_TOPIC_CONFIG' }, { name: 'flush.ms', source: 'DEFAULT_CONFIG' }] as Model<'TopicConfig'>[];
    expect(choosableNames([], '', configs)).toEqual(['segment.ms']);
  });
  it.each([
    [999, null],
    [1000, { unit: 's', n: 1 }],
    [90000, { unit: 'm', n: 1.5 }],
    [43200000, { unit: 'h', n: 12 }],
    [604800000, { unit: 'd', n: 7 }],
    [Number.NaN, null],
  ])('humanDuration(%d)', (ms, out) => {
    expect(humanDuration(ms)).toEqual(out);
  });
  it.each([
    [4, '3', 'form.onlyIncrease'],
    [4, '4', null],
    [4, '6', null],
    [4, '0', 'form.partitionsRule'],
    [4, 'x', 'form.partitionsRule'],
  ])('partitions %i → %s', (current, wanted, out) => {
    expect(checkPartitionIncrease(current, wanted)).toBe(out);
  });
});

const reset = (patch: Partial<ResetForm> = {}): ResetForm => ({ topic: 'orders', resetType: 'EARLIEST', partitions: [], date: '', offsets: {}, ...patch });

describe('the consumer groups', () => {
  it('the list address: defaults, search, states, sorting, clearing', () => {
    expect(withGroupDefaults(P(''))?.toString()).toBe('perPage=20&page=1');
    expect(withGroupDefaults(P('page=2&perPage=20'))).toBeNull();
    const searched = withGroupSearch(P('page=3&perPage=20'), ' pay ', ['STABLE', 'EMPTY']);
    expect(searched.toString()).toBe('page=1&perPage=20&q=pay&states=STABLE%2CEMPTY');
    expect(groupsQuery('c', withGroupSort(searched, 'members', 'descend'))).toEqual({
      brokerName: 'c', page: 1, perPage: 20, search: 'pay', states: ['STABLE', 'EMPTY'], orderBy: 'MEMBERS', sortOrder: 'DESC',
    });
    expect(groupsQuery('c', P('states=STABLE,BOGUS&sortBy=lag'))).toEqual({ brokerName: 'c', page: 1, perPage: 20, states: ['STABLE'] });
    expect(withoutGroupSearch(P('page=2&q=a&states=DEAD&sortBy=id&sortDirection=asc')).toString()).toBe('page=2');
  });
  it('a group\'s topics in first-seen order with the sum of their lag', () => {
    const parts = [
      { topic: 'b', partition: 1, messagesBehind: 3 },
      { topic: 'a', partition: 0, messagesBehind: 1 },
      { topic: 'b', partition: 0 },
    ] as Model<'KafkaConsumerGroupTopicPartition'>[];
    expect(groupTopics(parts).map((g) => [g.topic, g.behind, g.partitions.map((p) => p.partition)])).toEqual([['b', 3, [0, 1]], ['a', 1, [0]]]);
    expect(groupTopics(undefined)).toEqual([]);
  });
  it.each([
    [reset({ topic: '' }), { topic: 'reset.required' }],
    [reset({ resetType: 'TIMESTAMP' }), { date: 'reset.required' }],
    [reset({ resetType: 'OFFSET', partitions: [0, 1, 2], offsets: { 0: '5', 1: '', 2: '-1' } }), { offsets: { 1: 'reset.required', 2: 'reset.wholeNumber' } }],
    [reset({ resetType: 'OFFSET', partitions: [0], offsets: { 0: '5' } }), {}],
  ])('reset check %#', (f, out) => {
    expect(checkReset(f)).toEqual(out);
    expect(hasProblems(checkReset(f))).toBe(Object.keys(out).length > 0);
  });
  it('the reset bodies', () => {
    expect(resetBody(reset({ partitions: [2, 0] }))).toEqual({ topic: 'orders', resetType: 'EARLIEST', partitions: [0, 2] });
    expect(resetBody(reset({ resetType: 'OFFSET', partitions: [1, 0], offsets: { 0: '5', 1: '7' } }))).toEqual({
      topic: 'orders', resetType: 'OFFSET', partitions: [0, 1], partitionsOffsets: [{ partition: 0, offset: 5 }, { partition: 1, offset: 7 }],
    });
    expect(resetBody(reset({ resetType: 'TIMESTAMP', date: '2024-05-01T10:00:00' })).resetToTimestamp).toBe(new Date('2024-05-01T10:00:00').getTime());
  });
});

describe('the cluster summary and a node', () => {
  it('the figures: no controller below 0, zeros for what is missing', () => {
    expect(summaryFigures({ brokerCount: 3, activeControllers: -1, onlinePartitionCount: 8 } as Model<'KafkaBrokerStats'>)).toEqual({
      brokerCount: 3, controller: undefined, version: undefined, online: 8, offline: 0, urp: 0, inSync: 0, outOfSync: 0,
    });
    expect(summaryFigures(undefined).online).toBe(0);
  });
  it('node rows from the disk usage with the node list\'s host and port, else one per node', () => {
    const nodes = [{ id: 1, host: 'h1', port: 9092 }, { id: 2, host: 'h2', port: 9093 }] as Model<'KafkaNode'>[];
    const stats = { diskUsage: [{ brokerId: 2, segmentSize: 100, segmentCount: 3 }, { segmentSize: 1 }] } as unknown as Model<'KafkaBrokerStats'>;
    expect(nodeRows(stats, nodes)).toEqual([{ id: 2, segmentSize: 100, segmentCount: 3, host: 'h2', port: 9093 }]);
    expect(nodeRows(undefined, nodes)).toEqual([{ id: 1, host: 'h1', port: 9092 }, { id: 2, host: 'h2', port: 9093 }]);
  });
  it('a log directory row counts topics and their partitions', () => {
    expect(logdirRow({ name: '/d', topics: [{ name: 'a', partitions: [{}, {}] }, { name: 'b', partitions: 3 }] } as unknown as Model<'KafkaNodesLogdirs'>)).toEqual({
      name: '/d', error: '', topics: 2, partitions: 5,
    });
  });
  it('the configuration: the search in the name, dynamic entries first', () => {
    const entries = [
      { name: 'log.retention.hours', source: 'DEFAULT_CONFIG' },
      { name: 'log.dirs', source: 'DYNAMIC_BROKER_CONFIG' },
      { name: 'broker.id', source: 'STATIC_BROKER_CONFIG' },
    ] as Model<'KafkaBrokerConfigDto'>[];
    expect(shownConfigs(entries, ' LOG ').map((e) => e.name)).toEqual(['log.dirs', 'log.retention.hours']);
    expect(shownConfigs(undefined, '')).toEqual([]);
  });
  it('reads again after a save until the broker shows the value sent, for a bounded time', () => {
    const saved = { name: 'log.cleaner.backoff.ms', value: '20000', until: 30_000 };
    const read = (value: string, isSensitive = false) => [{ name: 'log.cleaner.backoff.ms', value, source: 'DYNAMIC_BROKER_CONFIG', isSensitive }] as Model<'KafkaBrokerConfigDto'>[];
    // the broker answered the change but still describes the value before
    expect(savedConfigInterval(read('15000'), saved, 1_000)).toBe(1000);
    expect(savedConfigInterval(undefined, saved, 1_000)).toBe(1000);
    expect(savedConfigInterval(read('20000'), saved, 1_000)).toBe(false);
    expect(savedConfigInterval(read('15000'), saved, 30_000)).toBe(false);
    expect(savedConfigInterval(read('', true), saved, 1_000)).toBe(false);
    expect(savedConfigInterval(read('15000'), null, 1_000)).toBe(false);
  });
});

describe('the statistics', () => {
  const notFound = new ResponseError(new Response('', { status: 404 }));
  it.each([
    [undefined, notFound, 'none'],
    [undefined, new Error('x'), 'failed'],
    [undefined, null, 'pending'],
    [{ progress: { completenessPercent: 5 } }, null, 'running'],
    [{ result: { totalStats: {} } }, null, 'done'],
    [{}, null, 'none'],
  ])('phase %#', (data, error, phase) => {
    expect(analysisPhase(data as Model<'TopicAnalysis'> | undefined, error)).toBe(phase);
  });
  it.each([
    [42.9, { text: '42 %', bar: 42.9 }],
    [undefined, { text: '0 %', bar: 0 }],
    [140, { text: '140 %', bar: 100 }],
  ])('percent %j', (p, out) => {
    expect(percentShown(p)).toEqual(out);
  });
  it('time passed as h:mm:ss', () => {
    expect(passedSince(1000, 1000 + 3723000)).toBe('1:02:03');
    expect(passedSince(undefined, 5)).toBe('');
  });
});
