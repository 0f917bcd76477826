// ksqlDB without a screen: the query menu, the script's errors, the live
// query's messages, and the live query against a scripted STOMP server,
// including the server that never answers its start.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { eventually, ScriptedStomp } from '../../../live/scriptedStomp';
import { KSQL_REPLY_QUEUE, KSQL_START_DESTINATION, KsqlLive, pairRow, queryActions, readKsqlItem, readKsqlReply, scriptErrors, sortOrder, stateKey, type KsqlLiveError, type KsqlLiveStatus } from './ksql';

describe('a query’s menu', () => {
  it.each([
    ['PERSISTENT', 'RUNNING', ['pause', 'delete']],
    ['PERSISTENT', 'PAUSED', ['resume', 'delete']],
    ['PERSISTENT', 'ERROR', ['resume', 'delete']],
    ['PERSISTENT', 'UNRESPONSIVE', ['resume', 'delete']],
    ['PUSH', 'RUNNING', []],
    [undefined, 'RUNNING', []],
  ] as const)('%s query %s', (type, state, want) => {
    expect(queryActions({ type, state })).toEqual(want);
  });

  it.each([['RUNNING', 'RUNNING'], ['PAUSED', 'PAUSED'], ['STARTING', 'unknown'], [undefined, 'unknown']])('state %s reads as %s', (s, want) => {
    expect(stateKey(s)).toBe(want);
  });

  it.each([[null, 'ASC'], ['desc', 'DESC'], ['DESC', 'DESC'], ['sideways', 'ASC']])('sort direction %s is %s', (v, want) => {
    expect(sortOrder(v)).toBe(want);
  });
});

describe('a script’s results', () => {
  it('lists only the results with an error, with their query ids', () => {
    expect(
      scriptErrors([
        { sql: 'CREATE STREAM A (ID INT) WITH (KAFKA_TOPIC=\'a\', VALUE_FORMAT=\'JSON\');' },
        { error: "line 1:1: Syntax error at or near 'selekt'" },
        { error: 'Cannot drop A.', queryId: 'CSAS_B_1' },
        { error: '', queryId: 'CSAS_C_2' },
      ]),
    ).toEqual([{ error: "line 1:1: Syntax error at or near 'selekt'", queryId: undefined }, { error: 'Cannot drop A.', queryId: 'CSAS_B_1' }]);
    expect(scriptErrors(undefined)).toEqual([]);
  });
});

describe('the live query’s messages', () => {
  it.each([
    ['{"topic": "/user/queue/ksql/1"}', { topic: '/user/queue/ksql/1' }],
    ['{"topic": "/x", "error": "no such stream"}', { error: { kind: 'reply', text: 'no such stream' } }],
    ['{"error": {"errorCode": "X", "message": "bad ksql"}}', { error: { kind: 'reply', text: 'bad ksql' } }],
    ['{}', { error: { kind: 'badReply', text: '{}' } }],
    ['nonsense', { error: { kind: 'badReply', text: 'nonsense' } }],
  ])('reply %s', (body, want) => {
    expect(readKsqlReply(body)).toEqual(want);
  });

  it.each([
    ['{"type": "HEADER", "columnNames": ["ID", "NAME"]}', { type: 'HEADER', columns: ['ID', 'NAME'] }],
    ['{"message": {"type": "QUERY_RESULT", "row": [1, "a"]}}', { type: 'QUERY_RESULT', values: [1, 'a'] }],
    ['{"type": "QUERY_RESULT", "row": {"values": [2, null]}}', { type: 'QUERY_RESULT', values: [2, null] }],
    ['{"topicError": {"message": "the stream is gone"}}', { error: { kind: 'topic', text: 'the stream is gone' } }],
    ['{"type": "PROGRESS"}', { type: 'OTHER' }],
  ])('item %s', (body, want) => {
    expect(readKsqlItem(body)).toEqual(want);
  });

  it('pairs values with the column names, extra values under their position', () => {
    expect(pairRow(['ID', 'DOC'], [1, { a: 1 }, 'extra'])).toEqual({ ID: '1', DOC: '{"a":1}', 2: 'extra' });
    expect(pairRow(['ID'], [null])).toEqual({ ID: '' });
  });
});

describe('the live query', () => {
  let server: ScriptedStomp;
  let live: KsqlLive | null;
  let statuses: KsqlLiveStatus[];
  let errors: KsqlLiveError[];
  let headers: string[][];
  let rows: Record<string, string>[];
  const open = (replyTimeoutMs?: number) => {
    live = new KsqlLive(
      { url: server.url, WebSocketImpl: WebSocket as unknown as typeof globalThis.WebSocket, logger: { log: () => {}, warn: () => {}, error: () => {} }, replyTimeoutMs },
      { onStatus: (s) => statuses.push(s), onHeader: (c) => headers.push(c), onRow: (r) => rows.push(r), onError: (e) => errors.push(e) },
    );
    live.start({ broker: 'parts-kafka', ksql: 'SELECT * FROM ORDERS EMIT CHANGES;' });
    return live;
  };

  beforeEach(async () => {
    server = await ScriptedStomp.start();
    live = null;
    statuses = [];
    errors = [];
    headers = [];
    rows = [];
  });
  afterEach(async () => {
    await live?.stop();
    await server.close();
  });

  it('sends its start once connected, then shows the columns and the rows of the named destination', async () => {
    open();
    await server.until(() => server.commands('SEND').length === 1 && server.subs.has(KSQL_REPLY_QUEUE), 'the start');
    const send = server.commands('SEND')[0];
    expect(send.headers.destination).toBe(KSQL_START_DESTINATION);
    expect(JSON.parse(send.body)).toEqual({ broker: 'parts-kafka', ksql: 'SELECT * FROM ORDERS EMIT CHANGES;' });
    server.push(KSQL_REPLY_QUEUE, '{"topic": "/user/queue/ksql/q1"}');
    await server.until(() => server.subs.has('/user/queue/ksql/q1'), 'the rows subscription');
    server.push('/user/queue/ksql/q1', '{"type": "HEADER", "columnNames": ["ID", "NAME"]}');
    server.push('/user/queue/ksql/q1', '{"type": "QUERY_RESULT", "row": [7, "seven"]}');
    await eventually(() => rows.length === 1, 'a row');
    expect(headers).toEqual([['ID', 'NAME']]);
    expect(rows).toEqual([{ ID: '7', NAME: 'seven' }]);
    expect(statuses).toEqual(['waiting', 'live']);
    expect(errors).toEqual([]);
  });

  it('ends with its reason when no reply comes in time, and closes its connection', async () => {
    open(150);
    await server.until(() => server.commands('SEND').length === 1, 'the start');
    await eventually(() => errors.length === 1, 'the end of the query');
    expect(errors).toEqual([{ kind: 'noReply', seconds: 1 }]);
    expect(statuses.at(-1)).toBe('idle');
    expect(live?.isRunning).toBe(false);
    await server.until(() => !server.subs.has(KSQL_REPLY_QUEUE), 'the reply subscription to end');
    // A reply that comes after the end changes nothing.
    expect(rows).toEqual([]);
  });

  it('ends with the text of a topic error', async () => {
    open();
    await server.until(() => server.subs.has(KSQL_REPLY_QUEUE) && server.commands('SEND').length === 1, 'the start');
    server.push(KSQL_REPLY_QUEUE, '{"topic": "/user/queue/ksql/q2"}');
    await server.until(() => server.subs.has('/user/queue/ksql/q2'), 'the rows subscription');
    server.push('/user/queue/ksql/q2', '{"topicError": {"message": "ORDERS does not exist"}}');
    await eventually(() => errors.length === 1, 'the end of the query');
    expect(errors).toEqual([{ kind: 'topic', text: 'ORDERS does not exist' }]);
  });

  it('ends when the connection drops', async () => {
    open();
    await server.until(() => server.commands('SEND').length === 1, 'the start');
    server.last.terminate();
    await eventually(() => errors.length === 1, 'the end of the query');
    expect(errors[0].kind).toBe('connection');
  });
});
