import { describe, expect, it } from 'vitest';
import { counted, russianForm } from '../plural';
import {
  columnsOf, defaultEntry, fullList, KEPT_TYPES, pixelWidth, resetWidths, toggleColumn, toggleDisabled, withWidth, type ColumnSetting,
} from './columns';
import { guessFormat, tooLargeToDraw } from '../../editor/messageFormat';
import { cutCell, parsePath, previewLines, valueAt } from './preview';
import { nextPercent } from './progress';

const kafka = (over: Partial<Record<string, Partial<ColumnSetting>>> = {}) =>
  defaultEntry('KAFKA_MESSAGE_TABLE').map((c) => ({ ...c, ...over[c.name] }));

describe('column settings per table type', () => {
  it.each([
    ['nothing stored', undefined, kafka()],
    ['another type stored only', [{ type: 'NATS_MESSAGE_TABLE' as const, columns: [{ name: 'id', width: '99', isVisible: false }] }], kafka()],
    [
      'the stored entry, widths read from text',
      [{ type: 'KAFKA_MESSAGE_TABLE' as const, columns: [{ name: 'offset', width: '240', isVisible: false }, { name: 'value', width: '512.5' }] }],
      kafka({ offset: { width: 240, isVisible: false }, value: { width: 512.5 } }),
    ],
    [
      'an unreadable width takes the default, an unknown column is dropped',
      [{ type: 'KAFKA_MESSAGE_TABLE' as const, columns: [{ name: 'key', width: 'wide' }, { name: 'gone', width: '10' }] }],
      kafka(),
    ],
  ])('%s', (_name, stored, columns) => {
    expect(columnsOf(stored, 'KAFKA_MESSAGE_TABLE')).toEqual(columns);
  });

  it('stores the whole list of the five kept types, the changed one replaced, widths as texts', () => {
    const stored = [{ type: 'REDIS_MESSAGE_TABLE' as const, columns: [{ name: 'id', width: '300', isVisible: true }, { name: 'read', width: '7', isVisible: false }] }];
    const list = fullList(stored, 'KAFKA_MESSAGE_TABLE', kafka({ key: { width: 333, isVisible: false } }));
    expect(list.map((t) => t.type)).toEqual([...KEPT_TYPES]);
    expect(list.find((t) => t.type === 'KSQLDB_MESSAGE_TABLE')).toBeUndefined();
    expect(list[0].columns!).toContainEqual({ name: 'key', width: '333', isVisible: false });
    expect(list.find((t) => t.type === 'REDIS_MESSAGE_TABLE')!.columns!).toEqual([
      { name: 'id', width: '300', isVisible: true },
      { name: 'timestamp', width: '40', isVisible: true },
      { name: 'read', width: '7', isVisible: false },
    ]);
    expect(list.find((t) => t.type === 'ARTEMIS_MESSAGE_TABLE')!.columns!.map((c) => c.name)).toEqual(
      ['id', 'timestamp', 'size', 'userId', 'durable', 'priority', 'expiration'],
    );
  });

  it.each([
    [5, undefined, 150], [400, undefined, 400], [20, 160, 160], [399.6, 400, 400], [812.4, 400, 812],
  ])('width %s with minimum %s is %s px', (w, min, px) => {
    expect(pixelWidth(w, min)).toBe(px);
  });

  it.each([
    [1100, { offset: 50, partition: 50, timestamp: 200, key: 200, value: 500 }],
    [600, { offset: 25, partition: 25, timestamp: 100, key: 100, value: 250 }],
    [80, { offset: 0, partition: 0, timestamp: 0, key: 0, value: 0 }],
  ])('"Сбросить ширину" on a table %s px wide', (tableWidth, widths) => {
    const reset = resetWidths('KAFKA_MESSAGE_TABLE', kafka({ key: { width: 999, isVisible: false } }), tableWidth);
    expect(Object.fromEntries(reset.map((c) => [c.name, c.width]))).toEqual(widths);
    expect(reset.find((c) => c.name === 'key')!.isVisible).toBe(false);
  });

  it('keeps one data column: a visible box is disabled while fewer than three columns, actions counted, are visible', () => {
    let cols = kafka();
    for (const name of ['offset', 'partition', 'timestamp']) {
      expect(toggleDisabled(cols, name, null)).toBe(false);
      cols = toggleColumn(cols, name);
    }
    // key, value and actions visible: one more may go
    expect(toggleDisabled(cols, 'key', null)).toBe(false);
    cols = toggleColumn(cols, 'key');
    expect(cols.filter((c) => c.isVisible).map((c) => c.name)).toEqual(['value']);
    expect(toggleDisabled(cols, 'value', null)).toBe(true);
    expect(toggleColumn(cols, 'value')).toEqual(cols);
    // a hidden column may always come back
    expect(toggleDisabled(cols, 'offset', null)).toBe(false);
    // the box switched last waits for the settings to be read again
    expect(toggleDisabled(kafka(), 'offset', 'offset')).toBe(true);
  });

  it('a width change gives a new list only when the width changed', () => {
    const cols = kafka({ value: { width: 400 } });
    expect(withWidth(cols, 'value', 400.2)).toBe(cols);
    expect(withWidth(cols, 'nope', 10)).toBe(cols);
    expect(withWidth(cols, 'value', 455.6).find((c) => c.name === 'value')!.width).toBe(456);
  });
});

describe('preview fields', () => {
  it.each([
    ['a', ['a']],
    ['a.b.c', ['a', 'b', 'c']],
    ['items[0].id', ['items', 0, 'id']],
    ['[1][2]', [1, 2]],
    ['m[10].x[3]', ['m', 10, 'x', 3]],
    [' spaced.path ', ['spaced', 'path']],
    ['', null], ['a..b', null], ['a.', null], ['.a', null], ['a[x]', null], ['a[1', null], ['a]', null], ['a.[0]', null],
  ])('path %j reads as %j', (path, steps) => {
    expect(parsePath(path)).toEqual(steps);
  });

  const doc = { user: { name: 'Анна', tags: ['a', 'b'], nested: [{ id: 7 }] }, n: null, big: 12345678901234567890 };
  it.each([
    ['user.name', 'Анна'], ['user.tags[1]', 'b'], ['user.nested[0].id', 7], ['user.tags[5]', undefined],
    ['user.name.first', undefined], ['n', null], ['n.x', undefined], ['user.tags.length', undefined], ['toString', undefined],
  ])('value at %s', (path, value) => {
    expect(valueAt(doc, path)).toEqual(value);
  });

  it('shows one line per field, the value as text, an unreadable message as an empty object, large integers exact', () => {
    const fields = [{ label: 'Имя', path: 'user.name' }, { label: 'Теги', path: 'user.tags' }, { label: 'Id', path: 'id' }, { label: 'Нет', path: 'x.y' }];
    expect(previewLines('{"user":{"name":"Анна","tags":["a",1]},"id":12345678901234567890}', fields)).toEqual([
      'Имя: Анна', 'Теги: ["a",1]', 'Id: 12345678901234567890', 'Нет: ',
    ]);
    expect(previewLines('<xml/>', fields)).toEqual(['Имя: ', 'Теги: ', 'Id: ', 'Нет: ']);
    expect(previewLines(undefined, [{ label: 'a', path: 'a' }])).toEqual(['a: ']);
    expect(previewLines(`{"a":"${'x'.repeat(2000)}"}`, [{ label: 'a', path: 'a' }])[0]).toHaveLength(1000);
  });

  it('cuts cell texts to 1000 characters', () => {
    expect(cutCell('x'.repeat(1000))).toHaveLength(1000);
    expect(cutCell('y'.repeat(1001))).toBe('y'.repeat(1000));
    expect(cutCell('short')).toBe('short');
  });
});

describe('the detail view of a value', () => {
  it.each([
    ['{"a":1}', 'JSON'], ['[1,2]', 'JSON'], ['{broken', 'TEXT'], ['<a><b/></a>', 'XML'], ['plain', 'TEXT'], ['', 'TEXT'], [null, 'TEXT'],
    ['<script>alert(1)</script>', 'XML'],
  ])('%j is first shown as %s', (text, format) => {
    expect(guessFormat(text)).toBe(format);
  });

  it('draws a value up to 1 MiB of UTF-8 and offers a larger one for copying only', () => {
    const mib = 1024 * 1024;
    expect(tooLargeToDraw('a'.repeat(mib))).toBe(false);
    expect(tooLargeToDraw('a'.repeat(mib + 1))).toBe(true);
    // 600,000 two-byte letters: 1.2 MB of UTF-8 in fewer characters than 1 MiB
    expect(tooLargeToDraw('я'.repeat(600_000))).toBe(false);
    expect(tooLargeToDraw('я'.repeat(mib / 2 + 1) + 'a'.repeat(mib / 2))).toBe(true);
  });
});

describe('the loading percentage', () => {
  it('rises by one and stops at 99; only the end of a fetch makes it 100', () => {
    expect([0, 1, 98, 99, 100].map(nextPercent)).toEqual([1, 2, 99, 99, 100]);
  });
});

describe('Russian plurals', () => {
  it.each([
    [0, 'many'], [1, 'one'], [2, 'few'], [4, 'few'], [5, 'many'], [11, 'many'], [12, 'many'], [14, 'many'], [21, 'one'],
    [22, 'few'], [25, 'many'], [101, 'one'], [111, 'many'], [112, 'many'], [1001, 'one'], [1.5, 'few'], [-1, 'one'],
  ])('%s takes the %s form', (n, form) => {
    expect(russianForm(n)).toBe(form);
  });

  it.each([
    [1, 'ru', '1 сообщение'], [3, 'ru', '3 сообщения'], [5, 'ru', '5 сообщений'], [21, 'ru', '21 сообщение'],
    [1, 'en', '1 message'], [3, 'en', '3 messages'], [0, 'en', '0 messages'],
  ])('%s in %s: %s', (n, lang, text) => {
    const forms = lang === 'ru' ? { one: 'сообщение', few: 'сообщения', many: 'сообщений' } : { one: 'message', few: 'messages', many: 'messages' };
    expect(counted(n, forms, lang)).toBe(text);
  });
});
