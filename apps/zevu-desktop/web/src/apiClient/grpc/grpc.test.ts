import { describe, expect, it } from 'vitest';
import {
  addEvents, defaultGrpcRequest, emptyEvents, eventSummary, grpcFormOf, grpcProblems, grpcRecord, groupMethods, invokable, readConnectReply,
  readStreamEvent, savedGrpcResponse, targetOf, shownOfResult, shownOfSaved, shownOfStream, streamStatus, type GrpcEvent, type GrpcForm, type GrpcProblems,
} from './model';

const ev = (sequence: number, type: GrpcEvent['type'], payload = '', direction: GrpcEvent['direction'] = 'INBOUND'): GrpcEvent => ({ sequence, type, payload, direction });

describe('the gRPC form', () => {
  it('a new request checks certificates, has one empty message and no source', () => {
    const d = defaultGrpcRequest();
    expect(d.settings.serverCertificateVerificationEnabled).toBe(true);
    expect(d.settings.tlsEnabled).toBe(false);
    expect(d.messages).toEqual([{ sequence: 1, payload: '{}', enabled: true }]);
    expect(d.proto).toBeUndefined();
  });

  it('a stored request: settings kept, AWS authorization dropped, a stored false certificate check stays off', () => {
    const f = grpcFormOf({
      id: 3, name: 'G', url: 'h:1', proto: 9, method: { serviceName: 's.E', name: 'Chat', type: 'BIDI_STREAMING' },
      settings: { serverCertificateVerificationEnabled: false, maxResponseMessageSizeMb: 4 },
      authorization: { type: 'AWS_SIGNATURE', accessKey: 'a' }, messages: [],
      internal: true, updated: 'x', path: '/p', hasSavedResponses: true,
    });
    expect(f.settings.serverCertificateVerificationEnabled).toBe(false);
    expect(f.settings.maxResponseMessageSizeMb).toBe(4);
    expect(f.authorization).toEqual({ type: 'NO_AUTH' });
    expect(f.messages).toEqual([{ sequence: 1, payload: '{}', enabled: true }]);
    expect(grpcFormOf({}).settings.serverCertificateVerificationEnabled).toBe(true);
    const rec = grpcRecord({ ...f, protoFileContent: 'syntax = "proto3";' }, []);
    expect(rec.proto).toBe(9);
    for (const k of ['internal', 'updated', 'path', 'hasSavedResponses', 'protoFileContent']) expect(rec).not.toHaveProperty(k);
    expect(grpcRecord({ ...f, proto: undefined }, [])).not.toHaveProperty('proto');
  });

  const cases: [string, Partial<GrpcForm>, boolean, Partial<GrpcProblems>][] = [
    ['a complete unary call', {}, true, {}],
    ['no address', { url: ' ' }, false, { url: true }],
    ['no method', { method: undefined }, false, { method: true }],
    ['an upper-case metadata key', { metadata: [{ key: 'x-ok', value: '' }, { key: 'X-Trace', value: '1' }] }, false, { metadata: [1] }],
    ['two enabled messages for unary', { messages: [{ sequence: 1, payload: '{}', enabled: true }, { sequence: 2, payload: '{}', enabled: true }] }, false, { unary: true }],
    ['two messages, one enabled', { messages: [{ sequence: 1, payload: '{}', enabled: true }, { sequence: 2, payload: '{}', enabled: false }] }, true, {}],
    ['a bearer token missing', { authorization: { type: 'BEARER', token: '' } }, false, { auth: true }],
  ];
  it.each(cases)('%s', (_name, patch, ok, problems) => {
    const f: GrpcForm = { ...defaultGrpcRequest(), url: '127.0.0.1:1', method: { serviceName: 'E', name: 'Unary', type: 'UNARY' }, ...patch };
    const p = grpcProblems(f);
    expect(invokable(p)).toBe(ok);
    expect(p).toEqual({ metadata: [], ...problems });
  });

  it('a client stream is not held to one message', () => {
    const f = { ...defaultGrpcRequest(), url: 'h:1', method: { serviceName: 'E', name: 'Join', type: 'CLIENT_STREAMING' as const }, messages: [] };
    expect(invokable(grpcProblems(f))).toBe(true);
  });

  it('methods by service, sorted, searched over service and method names', () => {
    const methods = [
      { serviceName: 'z.Echo', name: 'Unary', type: 'UNARY' as const },
      { serviceName: 'a.Health', name: 'Watch', type: 'SERVER_STREAMING' as const },
      { serviceName: 'z.Echo', name: 'Chat', type: 'BIDI_STREAMING' as const },
      { serviceName: 'a.Health', name: 'Check', type: 'UNARY' as const },
    ];
    expect(groupMethods(methods).map((g) => [g.service, g.methods.map((m) => m.name)])).toEqual([['a.Health', ['Check', 'Watch']], ['z.Echo', ['Chat', 'Unary']]]);
    expect(groupMethods(methods, 'echo').map((g) => g.service)).toEqual(['z.Echo']);
    expect(groupMethods(methods, 'WAT').map((g) => [g.service, g.methods.map((m) => m.name)])).toEqual([['a.Health', ['Watch']]]);
  });
});

describe('events', () => {
  it('newest first; the 5001st drops the oldest and says so', () => {
    let list = emptyEvents();
    for (let i = 1; i <= 5000; i++) list = addEvents(list, [ev(i, 'MESSAGE')]);
    expect(list.trimmed).toBe(false);
    expect(list.events[0].sequence).toBe(5000);
    list = addEvents(list, [ev(5001, 'MESSAGE')]);
    expect(list.events).toHaveLength(5000);
    expect(list.trimmed).toBe(true);
    expect(list.events[0].sequence).toBe(5001);
    expect(list.events[4999].sequence).toBe(2);
  });

  it('a call of 20,000 events shows the newest 5,000, sorted by sequence', () => {
    const events = Array.from({ length: 20000 }, (_, i) => ev(20000 - i, 'MESSAGE', `{"i":${20000 - i}}`));
    const shown = shownOfResult({ status: { code: 0, message: 'OK' }, events, duration: 5, size: 9 });
    expect(shown.events.events).toHaveLength(5000);
    expect(shown.events.trimmed).toBe(true);
    expect(shown.events.events[0].sequence).toBe(20000);
    expect(shown.events.events[4999].sequence).toBe(15001);
  });

  it('events out of order are sorted by sequence', () => {
    const list = addEvents(addEvents(emptyEvents(), [ev(2, 'MESSAGE')]), [ev(1, 'METADATA'), ev(3, 'COMPLETE')]);
    expect(list.events.map((e) => e.sequence)).toEqual([3, 2, 1]);
  });

  const texts = { metadataSent: 'sent', metadataReceived: 'received', trailers: 'trailers', complete: 'complete', error: 'error' };
  it.each([
    [ev(1, 'MESSAGE', '{\n  "text": "hi"\n}'), '{"text":"hi"}'],
    [ev(1, 'MESSAGE', 'not json'), 'not json'],
    [ev(1, 'METADATA', '', 'OUTBOUND'), 'sent'],
    [ev(1, 'METADATA', '', 'INBOUND'), 'received'],
    [ev(1, 'TRAILERS'), 'trailers'],
    [ev(1, 'COMPLETE'), 'complete'],
    [ev(1, 'ERROR', 'boom'), 'error'],
  ])('summary of %j', (e, out) => {
    expect(eventSummary(e, texts)).toBe(out);
  });

  it.each([
    ['messages and completion', [ev(1, 'MESSAGE', 'ab'), ev(2, 'COMPLETE')], { code: 0, message: 'OK' }],
    ['an error event', [ev(1, 'MESSAGE', 'ab'), ev(2, 'ERROR', 'told to fail'), ev(3, 'COMPLETE')], { code: 2, message: 'told to fail' }],
    ['nothing yet', [], { code: 0, message: 'OK' }],
  ] as const)('stream status: %s', (_name, events, status) => {
    expect(streamStatus(events)).toEqual(status);
    const shown = shownOfStream(addEvents(emptyEvents(), [...events]), 1000, 1250);
    expect(shown.status).toEqual(status);
    expect(shown.duration).toBe(250);
    expect(shown.size).toBe(events.reduce((n, e) => n + (e.payload ?? '').length, 0));
  });

  it.each([
    ['{', { error: 'Failed to parse gRPC connect response' }],
    ['{"error":"invalid request body: x"}', { error: 'invalid request body: x' }],
    ['{"connId":"1"}', { error: 'gRPC connect response is missing eventsTopic' }],
    ['{"eventsTopic":"/user/queue/grpc-events/1","sendPath":"/app/grpc/send/1","closePath":"/app/grpc/close/1"}', { eventsTopic: '/user/queue/grpc-events/1', sendPath: '/app/grpc/send/1', closePath: '/app/grpc/close/1' }],
  ])('connect reply %s', (body, out) => {
    expect(readConnectReply(body)).toEqual(out);
  });

  it('a stream event is read field by field; garbage is none', () => {
    expect(readStreamEvent('{"sequence":4,"type":"MESSAGE","direction":"INBOUND","payload":"{}","timestamp":"2024-05-01T10:00:00Z","extra":1}')).toEqual({
      sequence: 4, type: 'MESSAGE', direction: 'INBOUND', payload: '{}', timestamp: new Date('2024-05-01T10:00:00Z'),
    });
    expect(readStreamEvent('nope')).toBeNull();
  });

  it('a saved response keeps the events oldest first and its metadata as rows; reading it back shows them again', () => {
    const f = { ...defaultGrpcRequest(), id: 1, url: 'grpcs://h.example:8443/x', method: { serviceName: 'E', name: 'Split', type: 'SERVER_STREAMING' as const } };
    const shown = shownOfResult({ status: { code: 0, message: 'OK' }, events: [ev(1, 'MESSAGE', 'a'), ev(2, 'COMPLETE')], metadata: { 'echo-x': '1' }, trailers: { 'served-by': 'split' }, duration: 3, size: 1 }, 'SERVER_STREAMING');
    const saved = savedGrpcResponse(f, shown, 'G(1)');
    expect(saved.response?.events?.map((e) => e.sequence)).toEqual([1, 2]);
    expect(saved.response?.trailers).toEqual([{ key: 'served-by', value: 'split', enabled: true }]);
    const back = shownOfSaved(saved.response);
    expect(back?.events.events.map((e) => e.sequence)).toEqual([2, 1]);
    expect(back?.metadata).toEqual({ 'echo-x': '1' });
    expect(back?.methodType).toBe('SERVER_STREAMING');
    // The saved request names its target, not an address: the form reads the address back from it.
    expect(saved.request?.target).toEqual({ host: 'h.example', port: 8443, tlsEnabled: false });
    expect(grpcFormOf(saved.request).url).toBe('h.example:8443');
    expect(targetOf('127.0.0.1:50051', true)).toEqual({ host: '127.0.0.1', port: 50051, tlsEnabled: true });
  });
});
