// The Socket.IO panel's pure steps: listener rules, argument checks, the
// emit message, the connect reply and events as log entries (listener
// filtering, acknowledgements taken oldest first).
import { describe, expect, it } from 'vitest';
import { activeListeners, argProblem, emitMessage, eventEntry, handshakeDetails, listenerProblems, pathProblem, readConnectReply, sioFormOf, sioRecordToSave, urlProblem } from './model';

describe('listeners', () => {
  it.each([
    { names: ['chat', 'news'], problems: {} },
    { names: ['chat', 'Chat'], problems: { 1: 'Имена слушателей событий должны быть уникальными' } },
    { names: [' chat ', 'CHAT'], problems: { 1: 'Имена слушателей событий должны быть уникальными' } },
    { names: ['connect'], problems: { 0: 'Это имя события зарезервировано Socket.IO' } },
    { names: [' Disconnect '], problems: { 0: 'Это имя события зарезервировано Socket.IO' } },
    { names: ['PONG', 'ping', 'error', 'disconnecting', 'connect_error'], problems: Object.fromEntries([0, 1, 2, 3, 4].map((i) => [i, 'Это имя события зарезервировано Socket.IO'])) },
    { names: ['', '  ', 'x'], problems: {} },
  ])('$names', ({ names, problems }) => {
    expect(listenerProblems(names.map((name) => ({ name, enabled: true })))).toEqual(problems);
  });

  it('only enabled listeners with a name go out, trimmed', () => {
    expect(activeListeners([{ name: ' a ', enabled: true }, { name: 'b', enabled: false }, { name: ' ', enabled: true }]).map((l) => l.name)).toEqual(['a']);
  });
});

describe('emits', () => {
  it.each([
    { a: { format: 'JSON', value: '{"a":1}' }, problem: null },
    { a: { format: 'JSON', value: '' }, problem: null },
    { a: { format: 'JSON', value: '{a' }, problem: 'Некорректный JSON в аргументе' },
    { a: { format: 'Text', value: '{a' }, problem: null },
  ])('argument $a.format $a.value', ({ a, problem }) => expect(argProblem(a)).toBe(problem));

  it.each([
    { me: { eventName: ' chat ', args: [{ format: 'JSON', value: '{"a":1}' }, { format: 'Text', value: 'hi' }, { format: 'JSON', value: ' ' }] }, out: { eventName: 'chat', args: [{ a: 1 }, 'hi', null], acknowledge: false, ackTimeoutMs: 10000 } },
    { me: { eventName: '', acknowledge: true, ackTimeoutMs: 500, args: [] }, out: { eventName: 'message', args: [], acknowledge: true, ackTimeoutMs: 500 } },
    { me: { eventName: 'x', args: [{ format: 'JSON', value: '[' }] }, out: { error: 'Invalid JSON argument' } },
  ])('$me.eventName', ({ me, out }) => expect(emitMessage(me)).toEqual(out));

  it.each([
    ['http://h', null], ['HTTPS://h', null], ['ws://h', null], ['wss://h', null], ['ftp://h', 'URL должен начинаться с http://, https://, ws:// или wss://'],
  ])('address %j', (url, p) => expect(urlProblem(url)).toBe(p));
  it.each([['/socket.io', null], ['socket.io', 'Путь handshake должен начинаться с /']])('path %j', (path, p) => expect(pathProblem(path)).toBe(p));
});

describe('the session', () => {
  it.each([
    { body: '{"connId":"c1","handshake":{"sid":"s","transport":"websocket","pingInterval":25000}}', out: { connId: 'c1', handshake: { sid: 's', transport: 'websocket', pingInterval: 25000 } } },
    { body: '{"error":"not allowed"}', out: { error: 'not allowed', connectError: true } },
    { body: '{}', out: { error: 'Socket.IO connect response is missing connId' } },
    { body: 'x', out: { error: 'Failed to parse Socket.IO connect response' } },
  ])('connect reply $body', ({ body, out }) => expect(readConnectReply(body)).toEqual(out));

  it('names the handshake details that are present', () => {
    expect(handshakeDetails({ sid: 's', transport: 'polling', upgrades: ['websocket'], pingTimeout: null })).toEqual({ 'Session ID': 's', Transport: 'polling', Upgrades: ['websocket'] });
  });

  const ev = (name: string, args: unknown[] = [], direction = 'INBOUND') => JSON.stringify({ name, args, direction });
  it.each([
    { body: ev('connect'), listening: [], out: 'skip' },
    { body: ev('news', [1]), listening: [], out: 'incoming news' },
    { body: ev('news', [1]), listening: ['chat'], out: 'skip' },
    { body: ev('chat', [1]), listening: ['chat'], out: 'incoming chat' },
    { body: ev('chat', [1], 'OUTBOUND'), listening: ['other'], out: 'outgoing chat' },
    { body: ev('disconnect', ['io server disconnect']), listening: ['chat'], out: 'system DISCONNECT' },
    { body: ev('connect_error', ['x']), listening: ['chat'], out: 'system CONNECT_ERROR' },
    { body: 'nope', listening: [], out: 'error Failed to parse Socket.IO event' },
  ])('$body with listeners $listening', ({ body, listening, out }) => {
    const r = eventEntry(body, [], listening);
    const got = 'skip' in r ? 'skip' : 'error' in r ? `error ${r.error}` : `${r.entry.type} ${r.entry.type === 'system' ? r.entry.kind : r.entry.eventName}`;
    expect(got).toBe(out);
  });

  it('takes acknowledgements oldest first', () => {
    const pending = ['first', 'second'];
    const a = eventEntry(ev('acknowledge', ['ok']), pending, []);
    const b = eventEntry(ev('ack_error', ['bad']), pending, []);
    expect('entry' in a && a.entry.text).toBe('ACK received for "first"');
    expect('entry' in a && a.entry.args).toEqual(['ok']);
    expect('entry' in b && b.entry.text).toBe('ACK error for "second"');
    expect(pending).toEqual([]);
  });

  it('reads a stored request with checks on and saves without the page rows', () => {
    const f = sioFormOf({ id: 1, url: 'http://h', eventListeners: [{ name: 'chat' }], messageEditor: { args: [] } });
    expect(f.settings?.serverCertificateVerificationEnabled).toBe(true);
    expect(f.settings?.handshakePath).toBe('/socket.io');
    expect(f.eventListeners).toEqual([{ name: 'chat', description: '', enabled: true }]);
    expect(f.messageEditor?.args).toEqual([{ format: 'JSON', value: '{}' }]);
    const saved = sioRecordToSave({ ...f, headers: [{ key: 'a', value: 'b' }], httpParams: [], path: '/x' });
    expect(saved).not.toHaveProperty('headers');
    expect(saved).not.toHaveProperty('httpParams');
    expect(saved).not.toHaveProperty('path');
  });
});
