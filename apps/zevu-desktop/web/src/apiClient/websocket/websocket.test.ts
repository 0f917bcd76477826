// The WebSocket panel's pure steps: the STOMP frame text and its escaping,
// the Base64 check, the message checks, the connect reply, the size limit
// and the stored record read back.
import { describe, expect, it } from 'vitest';
import { escapeStompValue, isBase64, messageEntry, outgoingMessage, readConnectReply, stompFrameText, subprotocols, urlProblem, wsFormOf, wsRecordToSave } from './model';

describe('STOMP frames', () => {
  it.each([
    ['plain', 'plain'],
    ['a:b', 'a\\cb'],
    ['back\\slash', 'back\\\\slash'],
    ['two\nlines\r', 'two\\nlines\\r'],
    ['\\:', '\\\\\\c'],
  ])('escapes %j as %j', (value, written) => expect(escapeStompValue(value)).toBe(written));

  it.each([
    { frame: { command: 'SEND', headers: [{ key: 'destination', value: '/q:1' }, { key: '', value: 'skipped' }], body: 'hi' }, text: 'SEND\ndestination:/q\\c1\n\nhi\n\0' },
    { frame: { command: ' SUBSCRIBE ', headers: [], body: '' }, text: 'SUBSCRIBE\n\n\n\0' },
    { frame: { command: 'MESSAGE', headers: [], body: '' }, error: 'STOMP command "MESSAGE" cannot be sent from client' },
    { frame: { command: 'error', headers: [], body: '' }, error: 'STOMP command "error" cannot be sent from client' },
    { frame: { command: '  ', headers: [], body: '' }, error: 'STOMP command is required' },
  ])('$frame.command', ({ frame, text, error }) => {
    expect(stompFrameText(frame)).toEqual(text !== undefined ? { text } : { error });
  });
});

describe('messages', () => {
  it.each([
    ['aGVsbG8=', true],
    ['aGVs bG8=\n', true],
    ['AAEC', true],
    ['aGVsbG8', false],
    ['aGVsbG8==', false],
    ['not base64!', false],
    ['', false],
  ])('Base64 %j is %s', (text, ok) => expect(isBase64(text)).toBe(ok));

  it.each([
    { me: { format: 'Text', body: 'hi' }, out: { payload: 'hi', binary: false } },
    { me: { format: 'Text', body: '  ' }, out: { error: 'Message body is empty' } },
    { me: { format: 'JSON', body: '{"a":' }, out: { error: 'Invalid JSON message body' } },
    { me: { format: 'JSON', body: '{"a":1}' }, out: { payload: '{"a":1}', binary: false } },
    { me: { format: 'Binary', body: 'AAEC' }, out: { payload: 'AAEC', binary: true } },
    { me: { format: 'Binary', body: 'AAE' }, out: { error: 'Invalid base64 message body' } },
    { me: { format: 'Binary', body: '', stompMode: true, stompFrame: { command: 'SEND', headers: [], body: 'x' } }, out: { payload: 'SEND\n\nx\n\0', binary: false } },
    { me: { stompMode: true, stompFrame: { command: 'RECEIPT' } }, out: { error: 'STOMP command "RECEIPT" cannot be sent from client' } },
  ])('$me.format $me.body', ({ me, out }) => expect(outgoingMessage(me)).toEqual(out));

  it.each([
    ['ws://h', null],
    ['WSS://h/x', null],
    [' ws://h', null],
    ['http://h', 'URL должен начинаться с ws:// или wss://'],
    ['', 'URL должен начинаться с ws:// или wss://'],
  ])('address %j', (url, problem) => expect(urlProblem(url)).toBe(problem));

  it('reads the sub-protocols of enabled headers only', () => {
    expect(subprotocols([
      { key: 'sec-websocket-protocol', value: 'a, b', enabled: true },
      { key: 'Sec-WebSocket-Protocol', value: 'c', enabled: false },
      { key: 'X', value: 'd' },
    ])).toEqual(['a', 'b']);
  });
});

describe('the session', () => {
  it.each([
    { body: '{"messagesTopic":"/t","sendPath":"/s"}', out: { messagesTopic: '/t', sendPath: '/s' } },
    { body: '{"error":"refused"}', out: { error: 'refused' } },
    { body: '{"messagesTopic":"/t"}', out: { error: 'WebSocket connect response is missing route data' } },
    { body: 'nope', out: { error: 'Failed to parse WebSocket connect response' } },
    { body: '[]', out: { error: 'Failed to parse WebSocket connect response' } },
  ])('connect reply $body', ({ body, out }) => expect(readConnectReply(body)).toEqual(out));

  it.each([
    { msg: { type: 'text', payload: '{"a":1}', direction: 'INBOUND' }, max: 10, type: 'incoming', format: 'JSON' },
    { msg: { type: 'text', payload: 'plain', direction: 'OUTBOUND' }, max: 10, type: 'outgoing', format: 'Text' },
    { msg: { type: 'binary', payload: 'AAEC', direction: 'INBOUND' }, max: 10, type: 'incoming', format: 'Binary' },
    { msg: { type: 'text', payload: 'x'.repeat(1024 * 1024 + 1), direction: 'INBOUND' }, max: 1, type: 'system', text: 'Входящее сообщение превышает максимальный размер (1048577 байт)' },
    { msg: { type: 'text', payload: 'x'.repeat(1024 * 1024 + 1), direction: 'INBOUND' }, max: 0, type: 'incoming', format: 'Text' },
    { msg: { type: 'binary', payload: btoa('x'.repeat(1024 * 1024)), direction: 'INBOUND' }, max: 1, type: 'incoming', format: 'Binary' },
    { msg: { type: 'text', payload: 'é'.repeat(600000), direction: 'INBOUND' }, max: 1, type: 'system', text: 'Входящее сообщение превышает максимальный размер (1200000 байт)' },
  ])('a $msg.type message of $msg.payload.length characters, limit $max MiB', ({ msg, max, type, format, text }) => {
    const e = messageEntry(JSON.stringify(msg), max);
    expect(e.type).toBe(type);
    if (format) expect(e.format).toBe(format);
    if (text) expect(e.text).toBe(text);
  });

  it('reads a stored request with certificate checks on by default and saves the frame only in STOMP mode', () => {
    const f = wsFormOf({ id: 3, name: 'r', url: 'ws://h', messageEditor: { format: 'JSON', stompMode: false, stompFrame: { command: 'SEND' } } });
    expect(f.settings?.serverCertificateVerificationEnabled).toBe(true);
    expect(f.settings?.maximumMessageSizeMb).toBe(10);
    expect(f.messageEditor?.stompFrame).toBeUndefined();
    const s = wsFormOf({ messageEditor: { stompMode: true } });
    expect(s.messageEditor?.stompFrame).toEqual({ command: 'SEND', headers: [], body: '' });
    const saved = wsRecordToSave({ ...f, internal: false, path: '/a', messageEditor: { ...f.messageEditor, stompFrame: { command: 'X' } } });
    expect(saved).not.toHaveProperty('path');
    expect(saved).not.toHaveProperty('internal');
    expect(saved.messageEditor).not.toHaveProperty('stompFrame');
  });
});
