// The live-session helper against a scripted STOMP server (reply queue
// before the start message, the topic from the reply, errors ending the
// session once, quiet after a user's stop), and the session log (the 5000
// cap with its warning flag, filters and search, exports oldest first,
// credentials left out of files).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { eventually, ScriptedStomp } from '../../live/scriptedStomp';
import { addEntries, argsPreview, emptyLog, exportJson, exportTxt, filterLog, hideSecrets, LOG_LIMIT, sessionFile, type LogEntry } from './log';
import { LiveSession, type SessionPlan, type SessionState } from './session';

const entry = (n: number, type: LogEntry['type'] = 'incoming', extra: Partial<LogEntry> = {}): LogEntry => ({
  id: `e${n}`, type, ts: new Date(Date.UTC(2026, 0, 1, 10, 0, 0, n)).toISOString(), text: `m${n}`, ...extra,
});

describe('the session log', () => {
  it.each([
    { have: 0, add: 3, limit: 5, kept: 3, trimmed: false, newest: 'e2', oldest: 'e0' },
    { have: 4, add: 1, limit: 5, kept: 5, trimmed: false, newest: 'e4', oldest: 'e0' },
    { have: 5, add: 1, limit: 5, kept: 5, trimmed: true, newest: 'e5', oldest: 'e1' },
    { have: 0, add: 12, limit: 5, kept: 5, trimmed: true, newest: 'e11', oldest: 'e7' },
    { have: LOG_LIMIT, add: 1, limit: LOG_LIMIT, kept: LOG_LIMIT, trimmed: true, newest: `e${LOG_LIMIT}`, oldest: 'e1' },
  ])('$have + $add entries with limit $limit keep $kept', ({ have, add, limit, kept, trimmed, newest, oldest }) => {
    let log = emptyLog();
    if (have) log = addEntries(log, Array.from({ length: have }, (_, i) => entry(i)), limit);
    log = addEntries(log, Array.from({ length: add }, (_, i) => entry(have + i)), limit);
    expect(log.entries.length).toBe(kept);
    expect(log.trimmed).toBe(trimmed);
    expect(log.entries[0].id).toBe(newest);
    expect(log.entries[log.entries.length - 1].id).toBe(oldest);
  });

  it('does not change the list it was given', () => {
    const added = [entry(0), entry(1)];
    addEntries(emptyLog(), added);
    expect(added.map((e) => e.id)).toEqual(['e0', 'e1']);
  });

  const log = addEntries(emptyLog(), [
    entry(1, 'system', { kind: 'CONNECT', text: 'Connected to ws://x', details: { 'Заголовки запроса': { Authorization: 'Bearer s3cret', 'X-Trace': 'abc' } } }),
    entry(2, 'outgoing', { body: '{"hello":1}' }),
    entry(3, 'incoming', { eventName: 'welcome', args: [{ id: 'zz' }], argsPreview: '[{"id":"zz"}]' }),
  ]).entries;

  it.each([
    { filter: 'all', search: '', ids: ['e3', 'e2', 'e1'] },
    { filter: 'incoming', search: '', ids: ['e3'] },
    { filter: 'outgoing', search: '', ids: ['e2'] },
    { filter: 'system', search: '', ids: ['e1'] },
    { filter: 'all', search: 'HELLO', ids: ['e2'] },
    { filter: 'all', search: 'welcome', ids: ['e3'] },
    { filter: 'all', search: 'zz', ids: ['e3'] },
    { filter: 'all', search: 'x-trace', ids: ['e1'] },
    { filter: 'incoming', search: 'hello', ids: [] },
  ] as const)('filter $filter, search "$search"', ({ filter, search, ids }) => {
    expect(filterLog(log, filter, search).map((e) => e.id)).toEqual(ids);
  });

  it('exports oldest first, without credentials unless asked', () => {
    const json = JSON.parse(exportJson(log, { url: 'ws://x', now: new Date('2026-01-01T00:00:00Z') }));
    expect(json.exportedAt).toBe('2026-01-01T00:00:00.000Z');
    expect(json.entries.map((e: LogEntry) => e.id)).toEqual(['e1', 'e2', 'e3']);
    expect(json.entries[0].details['Заголовки запроса']).toEqual({ Authorization: '[скрыто]', 'X-Trace': 'abc' });
    const open = JSON.parse(exportJson(log, { url: 'ws://x', secrets: true }));
    expect(open.entries[0].details['Заголовки запроса'].Authorization).toBe('Bearer s3cret');
    const lines = exportTxt(log).split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0]).toMatch(/^\d\d:\d\d:\d\d\.001  Connected to ws:\/\/x$/);
    expect(lines[2]).toMatch(/^\d\d:\d\d:\d\d\.003  \[welcome\] \[\{"id":"zz"\}\]$/);
  });

  it('saves a session with header rows hidden', () => {
    const request = { name: 'r', headers: [{ key: 'authorization', value: 'Basic x' }, { key: 'Accept', value: '*/*' }, { key: 'X-Api-Key', value: 'k' }] };
    const s = JSON.parse(sessionFile(log, { url: 'ws://x', request }));
    expect(s.request.headers.map((h: { value: string }) => h.value)).toEqual(['[скрыто]', '*/*', '[скрыто]']);
    expect(s.entries[0].id).toBe('e1');
    expect(JSON.parse(sessionFile(log, { url: 'ws://x', request, secrets: true })).request.headers[0].value).toBe('Basic x');
    expect(hideSecrets({ Cookie: 'a=b', Host: 'h' })).toEqual({ Cookie: '[скрыто]', Host: 'h' });
  });

  it('cuts the argument preview at 200 characters', () => {
    expect(argsPreview(['x'.repeat(300)])).toHaveLength(201);
    expect(argsPreview(['x'.repeat(300)]).endsWith('…')).toBe(true);
    expect(argsPreview([1, 'a'])).toBe('[1,"a"]');
  });
});

describe('the live session', () => {
  let server: ScriptedStomp;
  let session: LiveSession;
  let clock: number;
  let states: SessionState[];
  let errors: string[];
  let events: string[];

  const plan = (over: Partial<SessionPlan> = {}): SessionPlan => ({
    replyQueue: '/user/queue/ws-connect-response',
    startDestination: '/app/ws/connect',
    startBody: { url: 'ws://peer' },
    onReply: (b) => {
      const v = JSON.parse(b);
      return v.error ? { error: v.error } : { topic: v.messagesTopic };
    },
    onEvent: (b) => {
      events.push(b);
      return b === 'bad' ? 'Failed to parse' : undefined;
    },
    onState: (s) => states.push(s),
    onError: (e) => errors.push(e),
    ...over,
  });

  beforeEach(async () => {
    server = await ScriptedStomp.start();
    clock = 1000;
    states = [];
    errors = [];
    events = [];
    session = new LiveSession({
      url: server.url,
      WebSocketImpl: WebSocket as unknown as typeof globalThis.WebSocket,
      logger: { log: () => {}, warn: () => {}, error: () => {} },
      now: () => clock,
    });
  });
  afterEach(async () => {
    await session.stop();
    await server.close();
  });

  const started = async (p = plan()) => {
    session.start(p);
    await server.until(() => server.commands('SEND').length === 1, 'the start message');
  };

  it('subscribes to the reply queue before it sends the start message, then follows the topic', async () => {
    await started();
    const order = server.frames.filter((f) => f.command === 'SUBSCRIBE' || f.command === 'SEND').map((f) => `${f.command} ${f.headers.destination}`);
    expect(order).toEqual(['SUBSCRIBE /user/queue/ws-connect-response', 'SEND /app/ws/connect']);
    expect(JSON.parse(server.commands('SEND')[0].body)).toEqual({ url: 'ws://peer' });
    server.push('/user/queue/ws-connect-response', JSON.stringify({ messagesTopic: '/user/queue/ws/1' }));
    await eventually(() => session.state === 'connected', 'connected');
    await server.until(() => server.subs.has('/user/queue/ws/1'), 'the topic');
    server.push('/user/queue/ws/1', 'one');
    await eventually(() => events.length === 1, 'an event');
    expect(states).toEqual(['connecting', 'connected']);
    expect(session.send('/app/ws/send/1', { payload: 'x' })).toBe(true);
    await server.until(() => server.commands('SEND').length === 2, 'the message');
    await session.stop();
    expect(session.send('/app/ws/send/1', { payload: 'x' })).toBe(false);
    await server.until(() => !server.subs.has('/user/queue/ws/1') && !server.subs.has('/user/queue/ws-connect-response'), 'both unsubscribed');
  });

  it.each([
    { name: 'a reply error', act: (s: ScriptedStomp) => s.push('/user/queue/ws-connect-response', JSON.stringify({ error: 'refused' })), error: 'refused' },
    {
      name: 'an event the plan refuses',
      act: async (s: ScriptedStomp) => {
        s.push('/user/queue/ws-connect-response', JSON.stringify({ messagesTopic: '/t' }));
        await s.until(() => s.subs.has('/t'), 'the topic');
        s.push('/t', 'bad');
      },
      error: 'Failed to parse',
    },
    { name: 'the socket dropped', act: (s: ScriptedStomp) => s.last.terminate(), error: 'connection closed' },
  ])('$name ends the session once', async ({ act, error }) => {
    await started();
    await act(server);
    await eventually(() => errors.length > 0, 'the error');
    expect(errors).toEqual([error]);
    expect(states[states.length - 1]).toBe('disconnected');
    expect(session.state).toBe('disconnected');
  });

  it('reports nothing for a close that follows the user stop', async () => {
    await started();
    await session.stop();
    server.last.terminate();
    await new Promise((r) => setTimeout(r, 50));
    expect(errors).toEqual([]);
  });

  it('a second start ends the first connection', async () => {
    await started();
    session.start(plan());
    await server.until(() => server.commands('SEND').length === 2, 'the second start');
    await eventually(() => server.connections === 2, 'two connections');
    expect(errors).toEqual([]);
  });
});
