import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { isResponseError, ResponseError } from '../api/runtime';
import { withBackendText } from './api';
import { addressFromRows, queryPairs, rowsFromAddress, type Row } from './http/address';
import { applyReply, assistantInput, checkReply, conversationKey, redactText, REDACTED } from './http/assistant';
import { jsonToXml, switchBody, fileContentType, xmlToJson, type Body } from './http/body';
import { bodyContentType, defaultHeaders, simpleAuthHeaders } from './http/headers';
import { localRequest } from './http/local';
import { durationMs, multiSummary, responseBodyText, savedResponseName, scriptLogText, statusTone } from './http/response';
import { sigV4Headers } from './http/sigv4';
import { defaultHttpRequest, httpFormOf, methodBadge, recordToSend, type HttpForm } from './model';
import { bestTarget, canDrop, dropScore, flattenTree, type DropTarget } from './tree';

const row = (key: string, value: string, enabled = true, description = ''): Row => ({ key, value, enabled, description });

describe('address and query rows', () => {
  it.each<[string, string, Row[], Row[]]>([
    ['two pairs give two enabled rows', 'http://h/p?a=1&b=two', [], [row('a', '1'), row('b', 'two')]],
    ['a value is decoded', 'http://h/p?q=a%20b&r=x+y', [], [row('q', 'a b'), row('r', 'x y')]],
    ['a row equal in key and value keeps its description', 'http://h/?a=1', [row('a', '1', true, 'kept')], [row('a', '1', true, 'kept')]],
    ['a row of the same key lends its description', 'http://h/?a=2', [row('a', '1', true, 'lent')], [row('a', '2', true, 'lent')]],
    ['a switched-off row stays though the address lacks it', 'http://h/?a=1', [row('a', '1'), row('b', '2', false, 'off')], [row('a', '1'), row('b', '2', false, 'off')]],
    ['a pair without "=" has an empty value; the fragment is no pair', 'http://h/?flag&x=1#part', [], [row('flag', ''), row('x', '1')]],
    ['no query, no rows', 'http://h/p', [row('a', '1')], []],
  ])('%s', (_n, url, old, rows) => {
    expect(rowsFromAddress(url, old)).toEqual(rows);
  });

  it.each<[string, string, Row[], string]>([
    ['enabled rows with a key join with "&", not encoded', 'http://h/p?old=1', [row('a', '1'), row('b', 'x y')], 'http://h/p?a=1&b=x y'],
    ['a switched-off row leaves the address', 'http://h/p', [row('a', '1'), row('b', '2', false)], 'http://h/p?a=1'],
    ['a row without a key is left out; the fragment stays at the end', 'http://h/p?z=9#frag', [row('', 'x'), row('a', '1')], 'http://h/p?a=1#frag'],
    ['no rows, no "?"', 'http://h/p?a=1', [], 'http://h/p'],
  ])('%s', (_n, url, rows, out) => {
    expect(addressFromRows(url, rows)).toBe(out);
  });

  it('both directions agree on a round trip', () => {
    const url = 'https://api.test/v1/items?page=2&sort=name';
    expect(addressFromRows(url, rowsFromAddress(url, []))).toBe(url);
    expect(queryPairs(url)).toEqual([{ key: 'page', value: '2' }, { key: 'sort', value: 'name' }]);
  });
});

describe('dropping in the tree', () => {
  const t = (kind: DropTarget['kind'], top: number, left = 0, folderId: number | null = 1): DropTarget => ({ kind, left, top, height: 28, collectionId: 1, folderId });

  it.each<[string, DropTarget[], number, number, DropTarget['kind']]>([
    // The pointer over the middle of a folder row, close to its left edge: the row wins over the zone above it.
    ['near the left edge a folder zone outweighs a request row under the pointer', [t('folderInto', 0), t('requestRow', 10)], 20, 24, 'folderInto'],
    ['far right of the edge the request row under the pointer wins', [t('folderInto', 0), t('requestRow', 10)], 200, 24, 'requestRow'],
    ['a folder zone (8) beats a collection zone (7) at the same distance', [t('collectionInto', 0, 0, null), t('folderInto', 0)], 10, 14, 'folderInto'],
    ['a folder row (4) beats a collection row (3)', [t('collectionRow', 100, 0, null), t('folderRow', 100)], 10, 114, 'folderRow'],
    ['the nearer target wins among equals', [t('folderRow', 0), t('folderRow', 60)], 10, 70, 'folderRow'],
  ])('%s', (_n, targets, x, y, kind) => {
    expect(bestTarget(targets, x, y)?.kind).toBe(kind);
  });

  it('scores 1 / (distance + 1), boosted within 56 px of the left edge', () => {
    expect(dropScore(t('folderRow', 0), 56, 14)).toBe(4);
    expect(dropScore(t('folderRow', 0), 57, 14)).toBe(1);
    expect(dropScore(t('collectionInto', 0), 0, 23)).toBeCloseTo(0.7);
    expect(dropScore(t('requestRow', 0), 0, 14)).toBeCloseTo(0.6);
  });

  it.each<[string, Parameters<typeof canDrop>[0], { collectionId: number; folderId: number | null }, boolean]>([
    ['a folder into one of its subfolders does nothing', { kind: 'FOLDER', id: 1, collectionId: 1, parentFolderId: null }, { collectionId: 1, folderId: 3 }, false],
    ['a folder into itself does nothing', { kind: 'FOLDER', id: 1, collectionId: 1, parentFolderId: null }, { collectionId: 1, folderId: 1 }, false],
    ['a folder to where it is does nothing', { kind: 'FOLDER', id: 2, collectionId: 1, parentFolderId: 1 }, { collectionId: 1, folderId: 1 }, false],
    ['a folder into a sibling moves', { kind: 'FOLDER', id: 2, collectionId: 1, parentFolderId: 1 }, { collectionId: 1, folderId: 4 }, true],
    ['a request onto another folder moves', { kind: 'REQUEST', id: 7, collectionId: 1, parentFolderId: 1 }, { collectionId: 1, folderId: 2 }, true],
    ['a request to its own folder does nothing', { kind: 'REQUEST', id: 7, collectionId: 1, parentFolderId: 1 }, { collectionId: 1, folderId: 1 }, false],
    ['a folder to another collection moves', { kind: 'FOLDER', id: 1, collectionId: 1, parentFolderId: null }, { collectionId: 2, folderId: null }, true],
  ])('%s', (_n, item, dest, ok) => {
    // folder 3 is inside 2, which is inside 1
    const parents: Record<number, number[]> = { 3: [2, 1], 2: [1], 4: [1], 1: [] };
    expect(canDrop(item, dest, (f) => parents[f] ?? [])).toBe(ok);
  });

  it('flattens only what is expanded; a request keeps its saved responses below it', () => {
    const c = { id: 1, name: 'C', favorite: false, shared: false, empty: false, content: [{ kind: 'FOLDER' as const, id: 5, name: 'F', protocol: 'HTTP' as const, internal: false }, { kind: 'REQUEST' as const, id: 9, name: 'R', protocol: 'HTTP' as const, internal: true }] };
    const rows = flattenTree([c], { expanded: new Set(['c:1', 'f:1:5', 'r:9']), showInternal: true, folders: () => [], responses: () => [{ id: 3, name: 'R(1)', protocol: 'HTTP' }] });
    expect(rows.map((r) => r.type)).toEqual(['collection', 'into', 'folder', 'into', 'empty', 'request', 'response']);
    const hidden = flattenTree([c], { expanded: new Set(['c:1']), showInternal: false, folders: () => undefined, responses: () => undefined });
    expect(hidden.map((r) => r.type)).toEqual(['collection', 'into', 'folder']);
  });
});

describe('headers, bodies and content types', () => {
  it.each<[string, string, string]>([
    ['report.pdf', '', 'application/pdf'],
    ['notes.LOG', '', 'text/plain'],
    ['data.yml', '', 'application/x-yaml'],
    ['a.mjs', '', 'application/javascript'],
    ['archive.tar', '', 'application/x-tar'],
    ['image.webp', '', 'application/octet-stream'],
    ['noext', '', 'application/octet-stream'],
    ['x.json', 'application/vnd.custom+json', 'application/vnd.custom+json'],
  ])('a file %s (reported "%s") is %s', (name, reported, type) => {
    expect(fileContentType(name, reported)).toBe(type);
  });

  it.each<[Body, string | null]>([
    [{ type: 'NONE' }, null],
    [{ type: 'RAW', content: '' }, 'application/xml'],
    [{ type: 'FORM_URLENCODED', params: [] }, 'application/x-www-form-urlencoded'],
    [{ type: 'FORM_DATA', data: [] }, 'multipart/form-data'],
    [{ type: 'FILE', file: { fileName: 'a.csv', contentType: 'text/csv' } }, 'text/csv'],
  ])('the body %j gives Content-Type %s (raw as XML)', (body, ct) => {
    expect(bodyContentType(body, 'XML')).toBe(ct);
  });

  it('a user header overrides a default whatever its case, naming its own spelling', () => {
    const d = defaultHeaders({ hostText: 'h', auth: [{ key: 'Authorization', value: 'Bearer t' }], contentType: 'application/json', user: [{ key: 'content-type', value: 'x', enabled: true }, { key: 'ACCEPT', value: 'y', enabled: false }] });
    expect(d.map((h) => h.key)).toEqual(['Accept', 'Connection', 'User-Agent', 'Host', 'Accept-Encoding', 'Authorization', 'Content-Type']);
    expect(d.find((h) => h.key === 'Content-Type')?.overriddenBy).toBe('content-type');
    expect(d.find((h) => h.key === 'Accept')?.overriddenBy).toBeNull();
  });

  it.each([
    [{ type: 'BASIC' as const, username: ' ютуб ', password: 'p:w ' }, 'Basic 0Y7RgtGD0LE6cDp3'],
    [{ type: 'BEARER' as const, token: ' abc ' }, 'Bearer abc'],
  ])('authorization %j', (auth, value) => {
    expect(simpleAuthHeaders(auth)).toEqual([{ key: 'Authorization', value }]);
  });

  it('switching body kinds keeps each kind\'s content for the open form', () => {
    const raw: Body = { type: 'RAW', content: '{"a":1}' };
    const a = switchBody(raw, 'FORM_DATA', {});
    expect(a.body).toEqual({ type: 'FORM_DATA', data: [] });
    const b = switchBody({ type: 'FORM_DATA', data: [{ key: 'k', type: 'TEXT', value: 'v' }] }, 'RAW', a.cache);
    expect(b.body).toEqual(raw);
    expect(switchBody(b.body, 'FORM_DATA', b.cache).body).toEqual({ type: 'FORM_DATA', data: [{ key: 'k', type: 'TEXT', value: 'v' }] });
  });

  it('converts JSON to XML and back, keeping large numbers; refuses text that is neither', () => {
    const xml = jsonToXml('{"order":{"id":12345678901234567890,"item":["a","b"]}}');
    expect(xml).toContain('<id>12345678901234567890</id>');
    expect(xml).toContain('<item>a</item>');
    expect(JSON.parse(xmlToJson(xml ?? '') ?? '{}')).toEqual({ order: { id: '12345678901234567890', item: ['a', 'b'] } });
    expect(jsonToXml('{not json')).toBeNull();
    expect(xmlToJson('<a><b></a>')).toBeNull();
  });

  it('local send: user headers win over the derived ones; GET sends no body, POST sends the raw content', () => {
    const form: HttpForm = { ...defaultHttpRequest(), method: 'POST', url: 'http://h/p', httpParams: [row('q', '1')], headers: [{ key: 'authorization', value: 'mine', enabled: true }], body: { type: 'RAW', content: '{"x":1}' } };
    const r = localRequest(form, 'application/json', [{ key: 'Authorization', value: 'Bearer t' }]);
    expect(r).toEqual({ url: 'http://h/p?q=1', method: 'post', headers: { authorization: 'mine', 'Content-Type': 'application/json' }, body: '{"x":1}' });
    expect(localRequest({ ...form, method: 'GET' }, 'application/json', []).body).toBeUndefined();
  });
});

describe('responses', () => {
  const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64');

  it.each<[string, string, Record<string, string>, string]>([
    ['JSON is printed with two spaces, large numbers exact', b64('{"id":12345678901234567890,"a":[1]}'), { 'Content-Type': 'application/json' }, '{\n  "id": 12345678901234567890,\n  "a": [\n    1\n  ]\n}'],
    ['lenient JSON is still printed', b64("{a: 'x',}"), { 'content-type': 'application/json; charset=utf-8' }, '{\n  "a": "x"\n}'],
    ['broken JSON stays raw', b64('{"a":'), { 'Content-Type': 'application/json' }, '{"a":'],
    ['markup gets a line per tag and a tab per level', b64('<a><b>x</b><c/></a>'), { 'Content-Type': 'application/xml' }, '<a>\n\t<b>\n\t\tx\n\t</b>\n\t<c/>\n</a>'],
    ['the charset of the Content-Type decodes the bytes', Buffer.from([0xcf, 0xf0, 0xe8]).toString('base64'), { 'Content-Type': 'application/octet-stream; charset=windows-1251' }, 'При'],
  ])('%s', (_n, body, headers, text) => {
    expect(responseBodyText(body, headers).text).toBe(text);
  });

  it.each<[number | undefined, string]>([[undefined, 'none'], [200, 'success'], [299, 'success'], [301, 'redirect'], [404, 'client'], [500, 'server'], [503, 'server']])('status %s is %s', (s, tone) => {
    expect(statusTone(s)).toBe(tone);
  });

  const texts = { notRun: 'NOT RUN', disabled: 'DISABLED', noResult: 'NO RESULT', noLogs: 'NO LOGS' };
  it.each<[string, Parameters<typeof scriptLogText>[0], string]>([
    ['not run', undefined, 'NOT RUN'],
    ['disabled', { enabled: false }, 'DISABLED'],
    ['no result', { enabled: true }, 'NO RESULT'],
    ['no logs', { enabled: true, result: { logs: [] } }, 'NO LOGS'],
    ['logs and an error', { enabled: true, result: { logs: ['a', 'b'], error: 'boom' } }, 'a\nb\n\n[ERROR]\nboom'],
  ])('script log: %s', (_n, run, text) => {
    expect(scriptLogText(run, texts)).toBe(text);
  });

  it('a log of 2000 characters is cut after 1500 with the truncation line', () => {
    const out = scriptLogText({ enabled: true, result: { logs: ['x'.repeat(2000)] } }, texts);
    expect(out).toBe(`${'x'.repeat(1500)}\n… [truncated]`);
  });

  it.each<[string, number]>([['PT0.1S', 100], ['P00DT00H00M01S', 1000], ['PT1M', 60000], ['P1DT1H', 90000000], ['', 0], ['soon', 0], ['PT', 0]])('delay %s is %d ms', (d, ms) => {
    expect(durationMs(d)).toBe(ms);
  });

  it('the summary: durations plus the delays, the count, the rounded average', () => {
    expect(multiSummary([{ duration: 10 }, { duration: 11 }, { duration: 12 }], 'PT0.1S')).toEqual({ totalMs: 333, iterations: 3, averageMs: 11 });
    expect(multiSummary([], 'PT1S')).toEqual({ totalMs: 0, iterations: 0, averageMs: 0 });
  });

  it.each<[string | undefined, number, string]>([['Login', 2, 'Login(3)'], ['Get users', 0, 'Get users(1)'], ['', 4, 'Ответ(5)'], [undefined, 0, 'Ответ(1)']])('saved response of %s with %d saved is %s', (name, n, out) => {
    expect(savedResponseName(name, n, 'Ответ')).toBe(out);
  });
});

describe('the stored request and the record sent', () => {
  it('missing parts take the defaults; save leaves out internal and updated, and the settings in local mode', () => {
    const f = httpFormOf({ id: 3, name: 'r', method: 'PUT', url: 'u', internal: true, updated: 'x', body: { type: 'RAW' }, scripts: { pre: { enabled: true } } });
    expect(f.body).toEqual({ type: 'RAW', content: '' });
    expect(f.scripts).toEqual({ pre: { enabled: true, scriptContent: '' }, post: { enabled: false, scriptContent: '' } });
    expect(f.authorization).toEqual({ type: 'NO_AUTH' });
    const sent = recordToSend({ ...f, internal: true });
    expect(sent).not.toHaveProperty('internal');
    expect(sent).not.toHaveProperty('updated');
    expect(recordToSend(f, { local: true, forSave: true })).not.toHaveProperty('settings');
    expect(recordToSend(f, { local: true })).toHaveProperty('settings');
    expect(methodBadge('DELETE')).toBe('DEL');
    expect(methodBadge('OPTIONS')).toBe('OPT');
  });
});

describe('AWS Signature Version 4', () => {
  const cases = [
    { method: 'GET', url: 'https://examplebucket.s3.amazonaws.com/test.txt?b=2&a=1', payload: '', headers: [{ key: 'X-Custom', value: 'v' }], service: 's3', region: 'us-east-1' },
    { method: 'POST', url: 'https://sqs.eu-west-1.amazonaws.com/queue', payload: '{"message":"привет"}', headers: [{ key: 'Content-Type', value: 'application/json' }], service: 'sqs', region: 'eu-west-1', sessionToken: 'SESSION/TOKEN==' },
    { method: 'PUT', url: 'https://api.example.test/items/1', payload: 'a=1&b=x%20y', headers: [{ key: 'Content-Type', value: 'application/x-www-form-urlencoded' }, { key: 'User-Agent', value: 'zevu' }], service: 'execute-api', region: 'ap-south-1' },
  ].map((c) => ({ ...c, accessKey: 'AKIDEXAMPLE', secretKey: 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY', datetime: '20150830T123600Z' }));

  // The reference: python3-botocore signs the same requests.
  const botocore = `
import sys, json, datetime, hashlib
import botocore.auth as A
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
out = []
for c in json.load(sys.stdin):
    fixed = datetime.datetime.strptime(c['datetime'], '%Y%m%dT%H%M%SZ')
    class Fixed(datetime.datetime):
        @classmethod
        def utcnow(cls): return fixed
    A.datetime.datetime = Fixed
    headers = {h['key']: h['value'] for h in c['headers']}
    headers['X-Amz-Content-Sha256'] = hashlib.sha256(c['payload'].encode()).hexdigest()
    req = AWSRequest(method=c['method'], url=c['url'], data=c['payload'].encode(), headers=headers)
    A.SigV4Auth(Credentials(c['accessKey'], c['secretKey'], c.get('sessionToken')), c['service'], c['region']).add_auth(req)
    out.append({k: v for k, v in req.headers.items() if k.lower() in ('authorization', 'x-amz-date', 'x-amz-security-token', 'x-amz-content-sha256')})
print(json.dumps(out))
`;

  // python3 starts as fast as the machine lets it: the check waits longer than the default.
  it('signs as botocore does', { timeout: 120_000 }, async () => {
    const r = spawnSync('/usr/bin/python3', ['-c', botocore], { input: JSON.stringify(cases), encoding: 'utf8' });
    expect(r.status, `botocore failed: ${r.stderr}`).toBe(0);
    const reference: Record<string, string>[] = JSON.parse(r.stdout);
    for (const [i, c] of cases.entries()) {
      const ours = await sigV4Headers({ ...c, serviceName: c.service });
      const mine = Object.fromEntries(ours.map((h) => [h.key.toLowerCase(), h.value]));
      const theirs = Object.fromEntries(Object.entries(reference[i]).map(([k, v]) => [k.toLowerCase(), v]));
      expect(mine, c.url).toEqual(theirs);
    }
  });

  it('adds https:// to an address without a scheme and signs no payload for GET', async () => {
    const a = await sigV4Headers({ ...cases[0], serviceName: 's3', url: 'examplebucket.s3.amazonaws.com/test.txt', payload: 'ignored' });
    const b = await sigV4Headers({ ...cases[0], serviceName: 's3', url: 'https://examplebucket.s3.amazonaws.com/test.txt', payload: '' });
    expect(a).toEqual(b);
    expect(a.find((h) => h.key === 'X-Amz-Content-Sha256')?.value).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  });
});

describe('the assistant adapter', () => {
  const form: HttpForm = {
    ...defaultHttpRequest(),
    url: 'https://api.test/x?api_key=K123&page=2',
    headers: [{ key: 'Authorization', value: 'Bearer abc.def', enabled: true }, { key: 'Cookie', value: 'sid=1' }, { key: 'Accept', value: 'text/plain' }],
    authorization: { type: 'AWS_SIGNATURE', accessKey: 'AKID', secretKey: 'SECRET', region: 'us-east-1', serviceName: 's3', SessionToken: 'TOK' },
    body: { type: 'RAW', content: '{"user":"u","password":"hunter2","nested":{"token":"t"}}' },
  };

  // A STRING parameter (its value member belongs to the kind's record).
  const str = (key: string, value: string) => ({ key, value: { type: 'STRING' as const, ...{ value } } });

  it('names conversations by context, collection and request', () => {
    expect(conversationKey('page', 4, 7)).toBe('api-client:rest:page:4:7');
    expect(conversationKey('page', null, -1)).toBe('api-client:rest:page:unknown:draft');
    expect(conversationKey('scenario-edit', 1, 2)).toBe('api-client:rest:scenario-edit:1:2');
  });

  it('nothing that authenticates leaves the page', () => {
    const input = assistantInput({
      context: 'page',
      form,
      params: [str('token', 'secret-param'), str('id', '5')],
      globalParams: [],
      response: { status: 200, headers: { 'Set-Cookie': 'sid=2', 'Content-Type': 'application/json' }, url: form.url, scripts: { pre: { enabled: true, result: { logs: ['Authorization: Bearer zzz'] } } } },
      responseText: '{"access_token":"abc","ok":true}',
    });
    const text = JSON.stringify(input);
    for (const secret of ['K123', 'abc.def', 'sid=1', 'SECRET', 'AKID', 'TOK', 'hunter2', '"t"', 'secret-param', 'sid=2', 'zzz', '"abc"']) expect(text).not.toContain(secret);
    expect(input.form.url).toBe(`https://api.test/x?api_key=${REDACTED}&page=2`);
    expect(input.form.headers?.[2].value).toBe('text/plain');
    expect(input.params[1]).toEqual(str('id', '5'));
    expect(input.lastResponse?.bodyPreview).toContain('"ok":true');
    expect(redactText('password=x&user=y')).toBe(`password=${REDACTED}&user=y`);
  });

  it.each<[string, string, string | null]>([
    ['a good reply', '```json\n{"protocol":"rest","contextVariant":"page","request":{"url":"http://h","authorization.token":"t"},"paramsV1":[],"explanation":"ok"}\n```', null],
    ['another protocol', '{"protocol":"grpc","contextVariant":"page","request":{"url":"x"}}', 'protocol'],
    ['another context', '{"protocol":"rest","contextVariant":"dashboard-send","request":{"url":"x"}}', 'context'],
    ['parameters without a request', '{"protocol":"rest","contextVariant":"page","request":{},"paramsV1":[{"key":"a","value":{"type":"STRING"}}]}', 'emptyRequest'],
    ['a field not allowed', '{"protocol":"rest","contextVariant":"page","request":{"settings.requestTimeout":5}}', 'field'],
    ['no JSON', 'I cannot help', 'notJson'],
  ])('%s', (_n, text, problem) => {
    const r = checkReply(text, 'page');
    expect(r.ok ? null : r.problem).toBe(problem);
  });

  it('applies the patch by dotted paths, switches as booleans', () => {
    const r = checkReply('{"protocol":"rest","contextVariant":"page","request":{"url":"http://new","authorization.token":"tt","scripts.pre.enabled":"true"}}', 'page');
    if (!r.ok) throw new Error(r.problem);
    const { form: out, changed } = applyReply({ ...defaultHttpRequest(), authorization: { type: 'BEARER', token: '' } }, r.reply);
    expect(out.url).toBe('http://new');
    expect(out.authorization.token).toBe('tt');
    expect(out.scripts?.pre?.enabled).toBe(true);
    expect(changed).toEqual(['url', 'authorization.token', 'scripts.pre.enabled']);
  });
});

describe('a failed read keeps the backend\'s words', () => {
  const failing = (status: number, body: string) => Promise.reject(new ResponseError(new Response(body, { status, headers: { 'Content-Type': 'application/json' } })));
  it.each([
    { status: 500, body: '{"error":"store is locked"}', message: '500 Internal Server Error: store is locked' },
    { status: 404, body: '{"errorCode":"NOT_FOUND","message":"no such folder"}', message: 'NOT_FOUND: no such folder' },
  ])('$status $body', async ({ status, body, message }) => {
    const e = await withBackendText(failing(status, body)).catch((x: unknown) => x);
    expect(isResponseError(e) && e.message).toBe(message);
    // the body is still there for whoever reads it next (the error toast)
    expect(isResponseError(e) && (await e.response.text())).toBe(body);
  });
  it('a 403 stays a 403 answer; other failures pass as they are', async () => {
    const e = await withBackendText(failing(403, '{}')).catch((x: unknown) => x);
    expect(isResponseError(e) && e.response.status).toBe(403);
    const plain = new TypeError('Failed to fetch');
    await expect(withBackendText(Promise.reject(plain))).rejects.toBe(plain);
  });
});
