import { describe, expect, it } from 'vitest';
import { flatten } from './keys/KeyTree';
import { newKeyValid } from './keys/KeysPage';
import { valueRows } from './keys/ValuePane';
import { childLabel, cutValue, isoDuration, pageSizeValid, paneTtl, prettyJson, shortenKey, ttlChange, ttlInput, ttlText, type TtlWords } from './redis';

const words: TtlWords = {
  unknown: 'Неизвестно', unlimited: 'Неограниченно', underHour: '<1 часа',
  hours: { one: 'час', few: 'часа', many: 'часов' }, minutes: { one: 'минута', few: 'минуты', many: 'минут' }, seconds: { one: 'секунда', few: 'секунды', many: 'секунд' },
};

describe('key names', () => {
  it.each([
    ['a:b:c:d:e', 'a:...:d:e'],
    ['a:b:c:d', 'a:b:c:d'],
    ['one', 'one'],
    ['s:1:2:3:4:5:6', 's:...:5:6'],
    ['a::b:c:d', 'a:...:c:d'],
  ])('%s shows as %s', (k, want) => expect(shortenKey(k)).toBe(want));
  it.each([
    ['a:b:c', 'a:b', 'c'],
    ['a:b', 'x', 'a:b'],
  ])('child %s of %s is labelled %s', (full, parent, want) => expect(childLabel(full, parent)).toBe(want));
});

describe('time to live', () => {
  it.each([
    [-2, 'Неизвестно'],
    [-1, 'Неограниченно'],
    [0, '<1 часа'],
    [1000, '1 секунда'],
    [30_000, '30 секунд'],
    [3_600_000, '1 час'],
    [2 * 3_600_000 + 3 * 60_000 + 22_000, '2 часа 3 минуты 22 секунды'],
    [5 * 3_600_000 + 21 * 60_000, '5 часов 21 минута'],
    [500, '0 секунд'],
  ])('%d ms reads %s', (ms, want) => expect(ttlText(ms, words, 'ru')).toBe(want));

  // The backend answers 0 for a key without expiry (and for a missing key,
  // of type NONE): the pane shows "Неограниченно", and "<1 часа" is left
  // to what the pane itself reads as 0.
  it.each([
    ['STRING', 0, -1, 'Неограниченно', '-1'],
    ['HASH', 0, -1, 'Неограниченно', '-1'],
    ['NONE', 0, -2, 'Неизвестно', '-2'],
    [undefined, undefined, -2, 'Неизвестно', '-2'],
    ['STRING', 90_000, 90_000, '1 минута 30 секунд', '90'],
    ['LIST', 1_800_000, 1_800_000, '30 минут', '1800'],
    ['STRING', 7_200_000, 7_200_000, '2 часа', '7200'],
  ])('a %s key answered with ttl %j: %d in the pane, shown as %s, edited from %s', (type, ttl, pane, text, input) => {
    expect(paneTtl(type, ttl)).toBe(pane);
    expect(ttlText(paneTtl(type, ttl), words, 'ru')).toBe(text);
    expect(ttlInput(paneTtl(type, ttl))).toBe(input);
  });
  it('a key without expiry: -1 again changes nothing, 0 still asks before it expires the key', () => {
    expect(ttlChange('-1', paneTtl('STRING', 0))).toBeNull();
    expect(ttlChange('0', paneTtl('STRING', 0))).toEqual({ ttl: 0, expiresNow: true });
    expect(ttlChange('60', paneTtl('STRING', 0))).toEqual({ ttl: 60_000, expiresNow: false });
  });

  it.each([
    ['-1', 5000, { ttl: -1, expiresNow: false }],
    ['-1', -1, null],
    ['30', -1, { ttl: 30_000, expiresNow: false }],
    ['5', 5000, null],
    ['0', 5000, { ttl: 0, expiresNow: true }],
    ['-2', 5000, null],
    ['1.5', 5000, null],
    ['abc', 5000, null],
    ['', 5000, null],
  ])('entry %j over %d ms sends %j', (entry, current, want) => expect(ttlChange(entry, current)).toEqual(want));
});

describe('expiry as an ISO-8601 duration', () => {
  it.each([
    [0, null, 30, 'PT30S'],
    [null, null, null, undefined],
    [0, 0, 0, undefined],
    [1, 2, 3, 'PT1H2M3S'],
    [2, null, null, 'PT2H'],
    [null, 15, 0, 'PT15M'],
  ])('%s h %s min %s s is %s', (h, m, s, want) => expect(isoDuration(h, m, s)).toBe(want));
});

describe('values', () => {
  it('cuts long values and pretty-prints framed JSON only', () => {
    expect(cutValue('x'.repeat(181))).toBe(`${'x'.repeat(180)}...`);
    expect(cutValue('x'.repeat(180))).toBe('x'.repeat(180));
    expect(prettyJson('{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(prettyJson('[1]')).toBe('[\n  1\n]');
    expect(prettyJson('"a"')).toBeNull();
    expect(prettyJson('{not json}')).toBeNull();
    expect(prettyJson('12')).toBeNull();
  });
  it('lays out lists by position and hashes by field', () => {
    expect(valueRows('LIST', ['a', 'a'])).toEqual([{ id: 'i:0', index: 0, value: 'a' }, { id: 'i:1', index: 1, value: 'a' }]);
    expect(valueRows('HASH', { f: 'v' })).toEqual([{ id: 'f:f', field: 'f', value: 'v' }]);
    expect(valueRows('STRING', 'x')).toEqual([]);
  });
  it.each([
    [20, true], [1000, true], [19, false], [1001, false], [50.5, false], [null, false],
  ])('page size %s valid: %s', (n, want) => expect(pageSizeValid(n)).toBe(want));
  it.each([
    [{ name: 'k', type: 'STRING', value: '' }, true],
    [{ name: ' ', type: 'STRING', value: 'v' }, false],
    [{ name: 'k', type: 'LIST', value: '' }, false],
    [{ name: 'k', type: 'HASH', value: 'v', field: '' }, false],
    [{ name: 'k', type: 'HASH', value: 'v', field: 'f' }, true],
    [{ name: 'k', type: 'STREAM', value: '' }, true],
  ])('creation form %j may be confirmed: %s', (k, want) =>
    expect(newKeyValid({ hours: null, minutes: null, seconds: null, field: '', ...k })).toBe(want));
});

describe('the tree', () => {
  it('puts opened keys\' children under them, labelled without the parent', () => {
    const rows = flatten(
      [{ key: 'a', shortKey: 'a', childCount: 1 }, { key: 'z', shortKey: 'z', childCount: 0 }],
      { a: [{ key: 'b', shortKey: 'a:b', childCount: 0 }] },
      new Set(['a']),
    );
    expect(rows.map((r) => [r.full, r.label, r.depth])).toEqual([['a', 'a', 0], ['a:b', 'b', 1], ['z', 'z', 0]]);
    expect(flatten([{ key: 'a', shortKey: 'a', childCount: 1 }], { a: 'loading' }, new Set(['a']))[0].loading).toBe(true);
  });
});
