// The live tail against a scripted STOMP server: the start object after the
// connection is up, the reply naming the records' destination, records in
// batches, the cap on what waits, a stop that lets nothing more through,
// the stop guard, and each way the live tail ends by itself.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { eventually, ScriptedStomp } from '../../live/scriptedStomp';
import { LIVE_LIMIT, LiveTail, REPLY_QUEUE, START_DESTINATION, type LiveError, type LiveStatus, type TopicMessage } from './liveTail';

const DATA = '/user/queue/kafka/c/orders/String/String/all';
const record = (offset: number) => JSON.stringify({ message: { type: 'MESSAGE', message: { offset, partition: 0, key: `k${offset}`, content: 'v' } } });

describe('the live tail', () => {
  let server: ScriptedStomp;
  let tail: LiveTail | null = null;
  let batches: TopicMessage[][];
  let arrivals: number[];
  let statuses: LiveStatus[];
  let errors: LiveError[];
  let flushes: (() => void)[];
  let clock: number;

  const open = () => {
    tail = new LiveTail(
      {
        url: server.url,
        WebSocketImpl: WebSocket as unknown as typeof globalThis.WebSocket,
        logger: { log: () => {}, warn: () => {}, error: () => {} },
        // Batches are handed over when the test says (a page: the next animation frame).
        schedule: (run) => {
          flushes.push(run);
          return () => void (flushes = flushes.filter((f) => f !== run));
        },
        now: () => clock,
      },
      {
        onStatus: (s) => statuses.push(s),
        onRecords: (r, n) => {
          batches.push(r);
          arrivals.push(n);
        },
        onError: (e) => errors.push(e),
      },
    );
    return tail;
  };
  // How many records the tail has taken in since its last hand-over (its own
  // count, read here so that a test waits for the records rather than for a time).
  const arrivedSoFar = () => (tail as unknown as { arrived: number } | null)?.arrived ?? 0;
  const flush = () => {
    const runs = flushes;
    flushes = [];
    for (const r of runs) r();
  };
  const startAndReply = async (reply = JSON.stringify({ topic: DATA })) => {
    const t = open();
    t.start({ broker: 'c', topicName: 'orders', keySerde: 'String', valueSerde: 'String', partitions: [] });
    await server.until(() => server.commands('SEND').length === 1 && server.subs.has(REPLY_QUEUE), 'the start object');
    server.push(REPLY_QUEUE, reply);
    return t;
  };

  beforeEach(async () => {
    server = await ScriptedStomp.start();
    batches = [];
    arrivals = [];
    statuses = [];
    errors = [];
    flushes = [];
    clock = 1000;
  });
  afterEach(async () => {
    await tail?.stop(true);
    tail = null;
    await server.close();
  });

  it('sends the start object once connected, then reads the named destination', async () => {
    await startAndReply();
    const send = server.commands('SEND')[0];
    expect(send.headers.destination).toBe(START_DESTINATION);
    expect(JSON.parse(send.body)).toEqual({ broker: 'c', topicName: 'orders', keySerde: 'String', valueSerde: 'String', partitions: [] });
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    // Live only once the backend's first event says it reads from the end.
    expect(statuses).toEqual(['connecting']);
    server.push(DATA, JSON.stringify({ message: { type: 'PHASE', phase: { name: 'Polling' } } }));
    await eventually(() => statuses.includes('live'), 'live');
    expect(statuses).toEqual(['connecting', 'live']);
  });

  it('hands the records over in batches, one per frame, only MESSAGE items', async () => {
    await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    server.push(DATA, record(1));
    server.push(DATA, JSON.stringify({ message: { type: 'PHASE', phase: { name: 'x' } } }));
    server.push(DATA, record(2));
    await eventually(() => flushes.length === 1, 'a scheduled hand-over');
    // The last record arrives before the frame.
    await eventually(() => arrivedSoFar() === 2, 'both records arrived');
    flush();
    expect(batches.map((b) => b.map((m) => m.offset))).toEqual([[1, 2]]);
    server.push(DATA, record(3));
    await eventually(() => flushes.length === 1, 'the next hand-over');
    flush();
    expect(batches.map((b) => b.map((m) => m.offset))).toEqual([[1, 2], [3]]);
  });

  it('keeps no more than the shown records waiting during a burst', async () => {
    await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    const n = LIVE_LIMIT * 2 + 50;
    for (let i = 0; i < n; i++) server.push(DATA, record(i));
    await eventually(() => arrivedSoFar() === n, 'every record of the burst arrived');
    flush();
    const got = batches.flat();
    expect(got.length).toBeLessThanOrEqual(LIVE_LIMIT * 2);
    expect(got.at(-1)?.offset).toBe(n - 1);
    // The count still says how many arrived.
    expect(arrivals.reduce((a, b) => a + b, 0)).toBe(n);
  });

  it('lets nothing through after a stop, unsubscribes and closes; a second stop within 100 ms is ignored', async () => {
    const t = await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    server.push(DATA, record(1));
    await eventually(() => flushes.length === 1, 'a scheduled hand-over');
    const stopped = t.stop();
    flush(); // the frame that was due: cancelled, nothing handed over
    server.push(DATA, record(2));
    await stopped;
    expect(batches).toEqual([]);
    expect(t.isRunning).toBe(false);
    expect(statuses.at(-1)).toBe('idle');
    await server.until(() => server.commands('DISCONNECT').length === 1 || server.last.readyState !== WebSocket.OPEN, 'the connection closed');
    expect(server.commands('UNSUBSCRIBE').length).toBeGreaterThanOrEqual(2);

    t.start({ broker: 'c', topicName: 'orders', partitions: [] });
    clock += 50;
    await t.stop();
    expect(t.isRunning).toBe(true); // within the guard: ignored
    clock += 100;
    await t.stop();
    expect(t.isRunning).toBe(false);
  });

  it.each([
    ['an error reply', JSON.stringify({ error: 'Topic orders is not found' }), { kind: 'reply', text: 'Topic orders is not found' }],
    ['a reply without a destination', JSON.stringify({}), { kind: 'noTopic' }],
    ['an unreadable reply', '<html>', { kind: 'badReply' }],
  ])('ends by itself on %s', async (_what, reply, error) => {
    const t = await startAndReply(reply);
    await eventually(() => errors.length === 1, 'the error');
    expect(errors[0]).toMatchObject(error);
    expect(t.isRunning).toBe(false);
    expect(statuses.at(-1)).toBe('idle');
  });

  it('ends by itself on an unreadable record', async () => {
    const t = await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    server.push(DATA, 'not json');
    await eventually(() => errors.length === 1, 'the error');
    expect(errors[0].kind).toBe('badMessage');
    expect(t.isRunning).toBe(false);
  });

  it('ends by itself when the backend cannot read the topic', async () => {
    const t = await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    server.push(DATA, JSON.stringify({ topicError: { message: 'topic orders not found' } }));
    await eventually(() => errors.length === 1, 'the error');
    expect(errors[0]).toEqual({ kind: 'topic', text: 'topic orders not found' });
    expect(t.isRunning).toBe(false);
  });

  it('ends by itself when the connection drops', async () => {
    const t = await startAndReply();
    await server.until(() => server.subs.has(DATA), 'the records subscription');
    server.last.terminate();
    await eventually(() => errors.length === 1, 'the error');
    expect(errors[0].kind).toBe('connection');
    expect(t.isRunning).toBe(false);
  });
});
