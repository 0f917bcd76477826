import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backendImage, credentialsMode, httpBase, liveEndpoint } from './address';
import { formatDateTime, readModel, writeJson } from './convert';
import { buildAddress, buildRequest, encodeQuery, RequiredError, ResponseError, type OperationSpec } from './runtime';
import { operationSpecs, shapes, getUserGroups } from './gen/operations';

const shellPage = { protocol: 'zevu:', hostname: 'localhost', host: 'localhost' };
const shellHostPage = { protocol: 'http:', hostname: 'zevu.localhost', host: 'zevu.localhost' };
const httpsPage = { protocol: 'https:', hostname: 'zevu.example.org', host: 'zevu.example.org:8443' };
const httpPage = { protocol: 'http:', hostname: '127.0.0.1', host: '127.0.0.1:5173' };

describe('backend addresses', () => {
  it.each([
    ['shell scheme', shellPage, 'http://localhost:21820', 'ws://localhost:21820/core/streams', 'omit'],
    ['shell host name', shellHostPage, 'http://localhost:21820', 'ws://localhost:21820/core/streams', 'omit'],
    ['browser over https', httpsPage, '', 'wss://zevu.example.org:8443/core/streams', 'include'],
    ['browser over http', httpPage, '', 'ws://127.0.0.1:5173/core/streams', 'include'],
  ])('%s', (_, loc, base, live, creds) => {
    expect(httpBase(loc)).toBe(base);
    expect(liveEndpoint(loc)).toBe(live);
    expect(credentialsMode(loc)).toBe(creds);
  });

  it.each([
    ['a backend link in the shell', shellPage, '/core/resources/images/small/a.png', 'http://localhost:21820/core/resources/images/small/a.png', 'anonymous'],
    ['the backend address in the shell', shellHostPage, 'http://localhost:21820/core/x.png', 'http://localhost:21820/core/x.png', 'anonymous'],
    ['a backend link in a browser', httpPage, '/core/resources/images/a.png', '/core/resources/images/a.png', 'anonymous'],
    ['another site', shellPage, 'https://pictures.example/a.png', 'https://pictures.example/a.png', undefined],
    ['a picture of the page itself', httpPage, 'data:image/png;base64,AA==', 'data:image/png;base64,AA==', undefined],
  ])('images: %s', (_, loc, link, src, crossOrigin) => {
    expect(backendImage(link, loc)).toEqual(crossOrigin ? { src, crossOrigin } : { src });
  });
  it('images: none without a link', () => expect(backendImage(undefined, shellPage)).toEqual({}));
});

const spec = (over: Partial<OperationSpec>): OperationSpec => ({
  id: 'GetThing', call: 'getThing', method: 'GET', path: '/core/things', pathParams: [], query: [], headers: [],
  body: null, answer: 'json', answerType: 'application/json', shape: 'x', comma: false, ...over,
});

describe('query encoding', () => {
  it.each([
    ['list repeats its name', { types: ['A', 'B'] }, false, 'types=A&types=B'],
    ['list joined by commas', { brokers: ['A', 'B'] }, true, 'brokers=A,B'],
    ['escapes names and values', { 'a b': 'x&y=z', q: 'ü/?' }, false, 'a%20b=x%26y%3Dz&q=%C3%BC%2F%3F'],
    ['nested record', { filter: { from: 1, name: 'n' } }, false, 'filter%5Bfrom%5D=1&filter%5Bname%5D=n'],
    ['absent values left out', { a: undefined, b: null, c: 0, d: false, e: '' }, false, 'c=0&d=false&e='],
    ['dates in UTC with milliseconds', { fromDate: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)) }, false, 'fromDate=2026-01-02T03%3A04%3A05.000Z'],
    ['comma list escapes its elements', { users: ['a,b', 'c'] }, true, 'users=a%2Cb,c'],
  ])('%s', (_, params, comma, want) => {
    expect(encodeQuery(params, comma)).toBe(want);
  });

  it('replaces path parameters with their encoded text and keeps only declared query members', () => {
    const s = spec({ path: '/core/topics/{clusterName}/{topicName}', pathParams: ['clusterName', 'topicName'], query: [{ name: 'page', required: false, list: false }] });
    expect(buildAddress(s, { clusterName: 'main', topicName: 'a/b 50%', page: 2, other: 'x' })).toBe('/core/topics/main/a%2Fb%2050%25?page=2');
    expect(buildAddress(s, { clusterName: 'c', topicName: 't' })).toBe('/core/topics/c/t');
  });

  it('the user-group read sends its lists joined by commas', async () => {
    expect(operationSpecs.getUserGroups.comma).toBe(true);
    expect(buildAddress(operationSpecs.getUserGroups, { brokers: [1, 2], users: [3] })).toBe('/core/groups?brokers=1,2&users=3');
    void getUserGroups;
  });
});

describe('request building', () => {
  const store = new Map<string, string>();
  beforeEach(() => {
    store.clear();
    vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('served by the shell: absolute address, no cookies, no authorization', () => {
    vi.stubGlobal('location', shellPage);
    vi.stubGlobal('__ZEVU_SHELL__', { invoke: async () => null });
    store.set('token', 'secret');
    const { url, init } = buildRequest(operationSpecs.getProfile, {});
    expect(url).toBe('http://localhost:21820/core/user');
    expect(init.credentials).toBe('omit');
    expect(init.method).toBe('GET');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('in a browser: own origin, cookies, and the stored token as bearer', () => {
    vi.stubGlobal('location', httpsPage);
    store.set('token', 'tok');
    const { url, init } = buildRequest(operationSpecs.getProfile, {});
    expect(url).toBe('/core/user');
    expect(init.credentials).toBe('include');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok' });
  });

  it('writes the body as JSON with dates in UTC', () => {
    vi.stubGlobal('location', httpPage);
    const { init } = buildRequest(operationSpecs.updateSettings, { userSettings: { theme: 'DARK', at: new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)), gone: undefined } });
    expect(init.method).toBe('PUT');
    expect(init.body).toBe('{"theme":"DARK","at":"2026-01-02T03:04:05.006Z"}');
  });

  it.each([
    ['path', spec({ path: '/core/x/{id}', pathParams: ['id'] }), {}, 'id'],
    ['query', spec({ query: [{ name: 'brokerType', required: true, list: false }] }), { brokerType: null }, 'brokerType'],
    ['body', spec({ method: 'PUT', body: { name: 'userSettings', required: true, contentType: 'application/json' } }), {}, 'userSettings'],
  ])('a missing required %s parameter fails before sending', (_, s, params, field) => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    let err: unknown;
    try {
      buildRequest(s, params);
    } catch (e) {
      err = e;
    }
    expect(err).toBeInstanceOf(RequiredError);
    expect((err as RequiredError).name).toBe('RequiredError');
    expect((err as RequiredError).field).toBe(field);
    expect((err as RequiredError).message).toBe(`Required parameter requestParameters.${field} was null or undefined when calling getThing.`);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('a status outside 2xx raises ResponseError with the unread answer', async () => {
    vi.stubGlobal('location', httpPage);
    vi.stubGlobal('fetch', async () => new Response('{"error":"nope"}', { status: 404, statusText: 'Not Found' }));
    const { getTheme } = await import('./gen/operations');
    const err = await getTheme().catch((e) => e);
    expect(err).toBeInstanceOf(ResponseError);
    expect(err.name).toBe('ResponseError');
    expect(err.message).toBe('Response returned an error code');
    expect(err.response.status).toBe(404);
    expect(await err.response.json()).toEqual({ error: 'nope' });
  });
});

describe('model conversion', () => {
  it('reads dates, keeps known members and drops unknown ones', () => {
    const read = readModel(
      [{ id: 7, sentDate: '2026-01-02T03:04:05Z', unread: true, messageArgs: { a: 'b' }, extra: 1 }],
      { a: { r: 'NotificationDto' } },
      shapes,
    ) as Record<string, unknown>[];
    expect(read).toEqual([{ id: 7, sentDate: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)), unread: true, messageArgs: { a: 'b' } }]);
  });

  it('merges the members of a union and keeps maps', () => {
    const local = { A: { o: { kind: 'x' as const, at: 'd' as const } }, B: { o: { size: 'x' as const }, m: 'x' as const } };
    expect(readModel({ kind: 'a', at: '2026-05-06T07:08:09.123+02:00', size: 3, other: true }, { u: [{ r: 'A' }, { r: 'B' }] }, local)).toEqual({
      kind: 'a', at: new Date(Date.UTC(2026, 4, 6, 5, 8, 9, 123)), size: 3, other: true,
    });
  });

  it.each([
    [{ type: 'KAFKA', id: 1, bootstrapServers: 'h:9092', at: '2026-01-02T03:04:05Z', stray: 1 }, { type: 'KAFKA', id: 1, bootstrapServers: 'h:9092', at: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)) }],
    [{ type: 'REDIS', id: 2, url: 'h:6379', bootstrapServers: 'not redis' }, { type: 'REDIS', id: 2, url: 'h:6379' }],
    [{ type: 'NOPE', id: 3, url: 'x' }, { type: 'NOPE', id: 3 }],
    [{ id: 4, url: 'x' }, { id: 4 }],
  ])('reads a union named by its type as that variant: %j', (value, out) => {
    const local = {
      Broker: { v: 'type', c: { KAFKA: { r: 'Kafka' }, REDIS: { r: 'Redis' } }, b: { o: { type: 'x' as const, id: 'x' as const } } },
      Kafka: { o: { type: 'x' as const, id: 'x' as const, bootstrapServers: 'x' as const, at: 'd' as const } },
      Redis: { o: { type: 'x' as const, id: 'x' as const, url: 'x' as const } },
    };
    expect(readModel([value], { a: { r: 'Broker' } }, local)).toEqual([out]);
  });

  it('reads a union whose tag names the union itself once, converting its members', () => {
    // The generated shapes: a parameter's RANDOM_UUID and a folder's REQUEST item name their own union.
    const at = '2026-01-02T03:04:05Z';
    const date = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
    expect(readModel([{ key: 'id', value: { type: 'RANDOM_UUID' } }, { key: 'n', value: { type: 'STRING', value: 'x', stray: 1 } }], { a: { r: 'Param' } }, shapes))
      .toEqual([{ key: 'id', value: { type: 'RANDOM_UUID' } }, { key: 'n', value: { type: 'STRING', value: 'x', stray: 1 } }]);
    const request = { type: 'REQUEST', id: 5, protocol: 'HTTP', method: 'POST', updated: at, headers: [{ key: 'a', value: 'b' }] };
    const folder = { type: 'FOLDER', id: 2, name: 'f', created: at };
    expect(readModel([request, folder], { a: { r: 'Storable' } }, shapes)).toEqual([
      { ...request, updated: date },
      { ...folder, created: date },
    ]);
    expect(readModel(request, { r: 'RequestDto' }, shapes)).toEqual({ ...request, updated: date });
  });

  it('leaves a text that is no date as it is', () => {
    expect(readModel({ created: 'yesterday' }, { o: { created: 'd' } }, {})).toEqual({ created: 'yesterday' });
  });

  it('writes nested dates as ISO-8601 in UTC', () => {
    expect(writeJson({ a: [{ b: new Date(Date.UTC(2026, 11, 31, 23, 59, 59, 999)) }] })).toEqual({ a: [{ b: '2026-12-31T23:59:59.999Z' }] });
  });

  it('shows dates as day.month.year hours:minutes:seconds', () => {
    expect(formatDateTime(new Date(2026, 0, 2, 3, 4, 5))).toBe('02.01.2026 03:04:05');
    expect(formatDateTime('not a date')).toBe('');
    expect(formatDateTime(undefined)).toBe('');
  });
});
