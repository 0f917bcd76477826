import { describe, expect, it } from 'vitest';
import { formatBytes, formatBytesExact } from './bytes';
import { removeEmpty } from './clean';
import { checkAgainstSchema } from './schemaCheck';
import { acceptDepthInput, depthValue } from './searchDepth';

describe('byte sizes', () => {
  it.each([
    [0, '0 Bytes'], [1023, '1023 Bytes'], [1024, '1 KB'], [1536, '1.5 KB'], [1048575, '1024 KB'], [1048576, '1 MB'],
    [5 * 1024 ** 3 + 1024 ** 3 / 3, '5.33 GB'], ['2048', '2 KB'], ['12.5', '12.5 Bytes'], [-1, '-Bytes'], ['abc', '-Bytes'],
    [null, '-Bytes'], [1024 ** 8, '1 YB'], [1024 ** 9, '1024 YB'],
  ])('%s is %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
  it.each([
    [1536, '1.5 KB (1 536 Bytes)'], [1234567, '1.18 MB (1 234 567 Bytes)'], [512, '512 Bytes'], [-5, '-Bytes'],
  ])('with the exact count: %s is %s', (n, text) => {
    expect(formatBytesExact(n)).toBe(text);
  });
});

describe('deep removal of empty values', () => {
  it.each([
    [{ a: '', b: null, c: undefined, d: {} }, undefined],
    [{ a: { b: { c: '' } }, x: 1 }, { x: 1 }],
    [{ list: ['', 'a', null, {}, { k: '' }, { k: 'v' }] }, { list: ['a', { k: 'v' }] }],
    [{ zero: 0, no: false, blank: ' ', empty: [] }, { zero: 0, no: false, blank: ' ', empty: [] }],
  ])('%j gives %j', (input, out) => {
    expect(removeEmpty(input)).toEqual(out);
  });
});

describe('message checks against a schema', () => {
  const object = JSON.stringify({ type: 'object', required: ['id'], properties: { id: { type: 'integer' } } });
  it.each([
    ['{', '{}', [['Error in parsing the "value" field schema', '#']]],
    ['{"type":"string"}', 'not json at all', []],
    [object, '{', [['Error in parsing the "value" field value', '#']]],
    [object, '{"id": 3}', []],
    [object, '{"id": "x"}', [['Value Property "id" does not match schema.', '#'], ['Value Instance type "string" is invalid. Expected "integer".', '#/id']]],
  ])('schema %s, value %s', (schema, value, out) => {
    expect(checkAgainstSchema('value', schema, value).map((p) => [p.message, p.path])).toEqual(out);
  });
});

describe('search depth', () => {
  it.each([
    ['', ''], ['0', '0'], ['5000', '5000'], ['5001', null], ['12345', null], ['12a', null], ['-1', null], ['0042', '0042'],
  ])('typing %j gives %j', (typed, out) => {
    expect(acceptDepthInput(typed)).toBe(out);
  });
  it.each([
    [null, 5000], ['', 5000], ['  ', 5000], ['300', 300], ['9000', 5000], ['x', 5000],
  ])('%j means %s', (v, n) => {
    expect(depthValue(v)).toBe(n);
  });
});
