import { describe, expect, it } from 'vitest';
import { chooseLanguage, editorHeight } from './layout';
import { formatJsonWithPlaceholders, looksLikeJson, markersForOriginal, remapJsonMarkers, restorePlaceholders, substitutePlaceholders } from './jsonParams';
import { findInputRuns, findPlaceholders } from './placeholders';
import { displayValue, resolveParam } from '../params/tooltip';
import { variableKind } from './tooltipModel';
import { cutLarge, payloadLooksLikeJson } from './viewerModel';
import { isReallyXml } from './format';

describe('placeholder definition', () => {
  it.each([
    ['{{name}}', ['name']],
    ['a {{x}} b {{ y z }}', ['x', ' y z ']],
    ['{{}}', []],
    ['{{   }}', []],
    ['{{{name}}}', []],
    ['{{{name}}', ['name']],
    ['{{name}}}', ['name']],
    ['{"a": {{v}}}', ['v']],
    ['x{{{a}}}y{{b}}', ['b']],
    ['{{a{b}}', []],
    ['{{a}}{{b}}', ['a', 'b']],
    ['x{{a}}y{{a}}', ['a', 'a']],
    ['"{{p}}"', ['p']],
  ])('%s', (text, names) => {
    expect(findPlaceholders(text).map((r) => r.name)).toEqual(names);
  });

  it('gives the run offsets', () => {
    expect(findPlaceholders('ab{{c}}d')).toEqual([{ start: 2, end: 7, name: 'c', kind: 'braces' }]);
  });

  it.each([
    ['http://h:8080/users/:id/x', ['id']],
    ['http://h/users/:id?q=:no', ['id']],
    ['/a/:_b1/:2c', ['_b1']],
    ['http://{{host}}/:id', ['host', 'id']],
    ['localhost:abc', []],
  ])('input runs of %s', (text, names) => {
    expect(findInputRuns(text).map((r) => r.name)).toEqual(names);
  });
});

describe('token round trip', () => {
  it.each([
    ['{"a": {{value}}}', '{"a": "__ZEVU_PARAM_0__"}'],
    ['{"a": "x{{v}}y"}', '{"a": "x__ZEVU_PARAM_0__y"}'],
    ['{"a": "\\"", "b": {{v}}}', '{"a": "\\"", "b": "__ZEVU_PARAM_0__"}'],
    ['{"a": "\\\\", "b": {{v}}}', '{"a": "\\\\", "b": "__ZEVU_PARAM_0__"}'],
    ['{"a": "{{q}}", {{k}}: 1}', '{"a": "__ZEVU_PARAM_0__", "__ZEVU_PARAM_1__": 1}'],
    ['[{{a}}, "{{b}}", {{{c}}}]', '["__ZEVU_PARAM_0__", "__ZEVU_PARAM_1__", {{{c}}}]'],
  ])('%s', (text, substituted) => {
    const sub = substitutePlaceholders(text);
    expect(sub.text).toBe(substituted);
    expect(restorePlaceholders(sub.text, sub.tokens)).toBe(text);
  });

  it('a quote inside a placeholder name does not open a string', () => {
    const sub = substitutePlaceholders('{"a": {{x"y}}, "b": {{z}}}');
    expect(sub.text).toBe('{"a": "__ZEVU_PARAM_0__", "b": "__ZEVU_PARAM_1__"}');
  });
});

describe('JSON formatting with placeholders', () => {
  it.each([
    ['{"a": {{value}}}', '{\n  "a": {{value}}\n}'],
    ['{"a":"{{v}}","n":12345678901234567890}', '{\n  "a": "{{v}}",\n  "n": 12345678901234567890\n}'],
    ['[1.50,{{x}}]', '[\n  1.50,\n  {{x}}\n]'],
    ['{"a": 1,}', null],
    ['{"a": {{{v}}}}', null],
  ])('%s', (text, formatted) => {
    expect(formatJsonWithPlaceholders(text)).toBe(formatted);
  });

  it.each([
    ['{"a": {{value}}}', true],
    ['  [ {{a}} ] ', true],
    ['{"a": }', false],
    ['"x"', false],
    ['{{a}}', true],
    ['', false],
  ])('looks like JSON: %s', (text, answer) => {
    expect(looksLikeJson(text)).toBe(answer);
    expect(looksLikeJson(text)).toBe(answer);
  });
});

describe('marker remap', () => {
  const texts = { keyExpected: 'KEY', keyExpectedDetail: 'KD', trailing: 'TRAIL', trailingDetail: 'TD' };
  const m = (code: string, message: string, line = 1, col = 1, endCol = col + 1) => ({
    code, message, severity: 8, startLineNumber: line, startColumn: col, endLineNumber: line, endColumn: endCol,
  });
  it.each([
    [m('513', 'x'), 'KEY\nKD'],
    [m('', 'Property name expected'), 'KEY\nKD'],
    [m('0', 'y'), 'TRAIL\nTD'],
    [m('', 'End of file expected.'), 'TRAIL\nTD'],
    [m('516', 'Value expected'), 'Value expected'],
  ])('%j', (marker, message) => {
    expect(remapJsonMarkers([marker], texts).map((x) => x.message)).toEqual([message]);
  });

  it('is idempotent, so setting its answer again settles', () => {
    const once = remapJsonMarkers([m('513', 'x')], texts);
    expect(remapJsonMarkers(once, texts)).toEqual(once);
  });

  // A marker over `subNeedle` (its last occurrence) in the substituted text lands over `needle` in the original.
  const position = (text: string, at: number) => {
    const before = text.slice(0, at).split('\n');
    return [before.length, before.at(-1)!.length + 1];
  };
  it.each([
    ['{"a": {{v}}, }', '}', '}'],
    ['{"a": {{value}}, "b": }', '}', '}'],
    ['{"a": {{v}} "b": 1}', '"__ZEVU_PARAM_0__"', '{{v}}'],
    ['{"a": {{v}} "b": 1}', '"b"', '"b"'],
    ['{\n  "a": {{v}},\n  }', '}', '}'],
    ['{"s": "x{{v}}y" 1}', '1', '1'],
  ])('places a marker of %j back on its text', (text, subNeedle, needle) => {
    const sub = substitutePlaceholders(text);
    const at = sub.text.lastIndexOf(subNeedle);
    const [l1, c1] = position(sub.text, at);
    const [l2, c2] = position(sub.text, at + subNeedle.length);
    const [placed] = markersForOriginal(text, sub, [m('', 'x', l1, c1, c2)].map((x) => ({ ...x, endLineNumber: l2 })));
    const o = text.lastIndexOf(needle);
    expect([placed.startLineNumber, placed.startColumn]).toEqual(position(text, o));
    expect([placed.endLineNumber, placed.endColumn]).toEqual(position(text, o + needle.length));
  });
});

describe('language and height', () => {
  it.each([
    ['', undefined, 'plaintext'],
    ['   ', 'JSON', 'plaintext'],
    ['<a/>', undefined, 'xml'],
    ['{"a": {{b}}}', undefined, 'json'],
    ['not json', 'AVRO', 'json'],
    ['message A {}', undefined, 'protobuf'],
  ])('language of %j (%s)', (text, schema, lang) => {
    expect(chooseLanguage(text, schema)).toBe(lang);
  });

  it.each([
    [{ resizable: true }, '', undefined, 160],
    [{ resizable: true, minHeight: 200 }, '', undefined, 200],
    [{ resizable: true }, '', 1000, 600],
    [{ resizable: true }, '', 20, 100],
    [{ height: '50vh' }, '', undefined, '50vh'],
    [{ isFixedHeight: true }, '', undefined, 32 * 19],
    [{ isFixedHeight: true }, 'a\nb\nc', undefined, 3 * 19],
    [{ isFixedHeight: true, minLines: 5 }, 'a', undefined, 5 * 19],
    [{ isFixedHeight: true, maxLines: 10 }, '', undefined, 10 * 19],
    [{}, 'x', undefined, 160],
  ])('height %j %j', (p, text, dragged, h) => {
    expect(editorHeight(p, text, dragged)).toBe(h);
  });

  it.each([
    ['<?xml version="1.0"?><a/>', true],
    ['<note><to>x</to></note>', true],
    ['<!DOCTYPE html><html></html>', false],
    ['<HTML><body/></HTML>', false],
    ['text', false],
  ])('really XML: %s', (text, answer) => {
    expect(isReallyXml(text)).toBe(answer);
  });
});

describe('tooltip resolution', () => {
  const local = [
    { key: 'withValue', value: { type: 'DEFAULT' as const, value: 'v1' } },
    { key: 'toGlobal', value: { type: 'DEFAULT' as const, value: '' } },
    { key: 'missing', value: { type: 'DEFAULT' as const } },
    { key: 'long', value: { type: 'RANDOM_LONG' as const, from: 3, to: 9 } },
    { key: 'uuid', value: { type: 'RANDOM_UUID' as const } },
  ];
  const global = [
    { key: 'toGlobal', value: { type: 'STRING' as const, value: 'g1' } },
    { key: 'onlyGlobal', value: { type: 'RANDOM_STRING' as const, length: 7 } },
    { key: 'withValue', value: { type: 'STRING' as const, value: 'ignored' } },
  ];
  it.each([
    ['nothing', { status: 'undefined', value: '', referencesGlobal: false }],
    ['withValue', { status: 'local', type: 'DEFAULT', value: 'v1', referencesGlobal: false }],
    ['toGlobal', { status: 'global', type: 'STRING', value: 'g1', referencesGlobal: true }],
    ['missing', { status: 'globalMissing', type: 'DEFAULT', value: '', referencesGlobal: true }],
    ['long', { status: 'local', type: 'RANDOM_LONG', value: '3', referencesGlobal: false }],
    ['uuid', { status: 'local', type: 'RANDOM_UUID', value: '', referencesGlobal: false }],
    ['onlyGlobal', { status: 'global', type: 'DEFAULT', value: '7', referencesGlobal: true }],
  ])('%s', (name, want) => {
    expect(resolveParam(name, local, global)).toEqual(want);
  });

  it.each([
    [{ type: 'RANDOM_NUMERIC', precision: 5, scale: 2 }, '5; 2'],
    [{ type: 'RANDOM_LONG', to: 4 }, '4'],
    [{ type: 'RANDOM_DATE', from: '2024-01-01T10:00:00Z', to: '2024-01-02T10:00:00Z' }, '2024-01-01T10:00:00.000Z — 2024-01-02T10:00:00.000Z'],
    [{ type: 'RANDOM_DATE', from: '2024-01-01T10:00:00Z' }, ''],
    [{ type: 'REST', collectionId: 1 }, ''],
  ])('display value %j', (v, text) => {
    expect(displayValue(v as never)).toBe(text);
  });

  it.each([
    ['url', 'http://h/{{a}}?x={{b}}', 9, false, 'path'],
    ['url', 'http://h/{{a}}?x={{b}}', 17, false, 'query'],
    ['url', 'http://h/{{a}}', 9, false, 'path'],
    ['url', 'http://h/x?:id', 11, true, 'path'],
    ['body.content', '{{a}}?', 0, false, 'local'],
  ])('kind in %s of %s at %i', (field, text, start, isPath, kind) => {
    expect(variableKind(field, text, start, isPath)).toBe(kind);
  });
});

describe('payload viewer', () => {
  it.each([
    ['{"a":1}', true], ['  [1]', true], ['"s"', true], ['null', true], ['true', true], ['-1.5e3', true],
    ['hello', false], ['', false], ['nullx', false],
  ])('looks like JSON: %j', (text, answer) => {
    expect(payloadLooksLikeJson(text)).toBe(answer);
  });

  it('cuts a large text to its first lines', () => {
    const line = 'x'.repeat(99);
    const text = Array.from({ length: 60_000 }, () => line).join('\n');
    const cut = cutLarge(text, 5_000_000, 50_000);
    expect(cut).toMatchObject({ cut: true, shownLines: 50_000, totalLines: 60_000 });
    expect(cut.text.split('\n')).toHaveLength(50_000);
    expect(cutLarge('a\nb', 5_000_000).cut).toBe(false);
  });

  it('counts bytes, not characters, against the limit', () => {
    const text = Array.from({ length: 10 }, () => 'я'.repeat(30)).join('\n'); // 600 bytes, 309 characters
    expect(cutLarge(text, 500, 5).cut).toBe(true);
    expect(cutLarge(text, 700, 5).cut).toBe(false);
  });
});

describe('formatters by language', () => {
  it.each([
    ['javascript', 'const f = (a) => { return {a:1, "b": [1,2,]} }', "const f = a => {\n  return { a: 1, b: [1, 2] };\n};\n"],
    ['xml', '<a><b>1</b><c/></a>', '<a>\n  <b>1</b>\n  <c/>\n</a>'],
    ['html', '<note><to>x</to></note>', '<note>\n  <to>x</to>\n</note>'],
    ['json', '{"a":{{v}}}', '{\n  "a": {{v}}\n}'],
    ['javascript', 'const = ;', null],
    ['protobuf', 'message A {}', null],
  ])('%s: %j', async (lang, text, out) => {
    const { formatByLanguage } = await import('./format');
    expect(await formatByLanguage(lang, text)).toBe(out);
  });
});
