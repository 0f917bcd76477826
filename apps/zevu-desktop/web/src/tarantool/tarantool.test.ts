import { describe, expect, it } from 'vitest';
import type { Model } from '../api/models';
import {
  canAddTuple, configRows, fieldValue, namedJson, formatUptime, hmsToMicros, microsToHms, optionLines, optionsToSend, payloadProblem, queueOptionFields,
  taskOptionFields, taskOptionsToSend, tupleKey, wrapValues, type QueueType,
} from './tarantool';

describe('"чч:мм:сс" and microseconds', () => {
  it.each([
    ['00:00:00', 0],
    ['00:00:01', 1_000_000],
    ['00:01:30', 90_000_000],
    ['01:00:00', 3_600_000_000],
    ['1:2:3', 3_723_000_000],
    [' 02:00:00 ', 7_200_000_000],
    ['100:59:59', 363_599_000_000],
    ['00:60:00', null],
    ['00:00:60', null],
    ['-1:00:00', null],
    ['01:00', null],
    ['1.5:00:00', null],
    ['', null],
    ['aa:bb:cc', null],
  ])('%j is %s µs', (text, micros) => {
    expect(hmsToMicros(text)).toBe(micros);
  });

  it.each([
    [0, '00:00:00'],
    [1_500_000, '00:00:01'],
    [90_000_000, '00:01:30'],
    [3_723_000_000, '01:02:03'],
    [100 * 3_600_000_000, '100:00:00'],
    [undefined, ''],
    [-5, ''],
  ])('%s µs shows as %j', (micros, text) => {
    expect(microsToHms(micros)).toBe(text);
  });

  it('reads back what it shows, for whole seconds', () => {
    for (const s of [0, 59, 61, 3599, 86_400, 1_000_000]) expect(hmsToMicros(microsToHms(s * 1_000_000))).toBe(s * 1_000_000);
  });

  it.each([
    [59, '00:00:59'],
    [90_061, '1д 01:01:01'],
    [undefined, ''],
  ])('an uptime of %s s is %j', (s, text) => {
    expect(formatUptime(s, 'д')).toBe(text);
  });
});

describe('"Создание очереди"', () => {
  const names = (type: QueueType) => queueOptionFields(type).map((f) => f.name);
  it.each<[QueueType, string[]]>([
    ['FIFO', ['on_task_change', 'temporary', 'if_not_exists']],
    ['UTUBE', ['on_task_change', 'temporary', 'if_not_exists', 'storage_mode']],
    ['FIFO_TTL', ['on_task_change', 'temporary', 'if_not_exists', 'priority', 'ttl', 'ttr', 'delay']],
    ['UTUBE_TTL', ['on_task_change', 'temporary', 'if_not_exists', 'storage_mode', 'priority', 'ttl', 'ttr', 'delay']],
    ['LIM_FIFO_TTL', ['on_task_change', 'temporary', 'if_not_exists', 'capacity', 'priority', 'ttl', 'ttr', 'delay', 'timeout']],
  ])('%s shows its options', (type, want) => {
    expect(names(type)).toEqual(want);
  });

  it.each<[string, QueueType, Record<string, string | boolean>, Record<string, unknown>, string[]]>([
    ['nothing filled sends nothing', 'LIM_FIFO_TTL', {}, {}, []],
    ['unchecked boxes and blank fields are left out', 'FIFO_TTL', { temporary: false, ttl: '  ', priority: '' }, {}, []],
    ['durations go in microseconds, numbers as numbers, the delay in seconds', 'LIM_FIFO_TTL',
      { temporary: true, capacity: '10', priority: '2', ttl: '01:00:00', ttr: '00:00:30', delay: '5', timeout: '00:02:00' },
      { temporary: true, capacity: 10, priority: 2, ttl: 3_600_000_000, ttr: 30_000_000, delay: 5, timeout: 120_000_000 }, []],
    ['a bad duration or a negative number is a problem, not sent', 'FIFO_TTL', { ttl: '1:99:00', delay: '-1', priority: 'x' }, {}, ['priority', 'ttl', 'delay']],
    ['options of another type are not sent', 'FIFO', { capacity: '10', ttl: '00:00:10', if_not_exists: true }, { if_not_exists: true }, []],
    ['the storage mode as chosen', 'UTUBE', { storage_mode: 'ready_buffer' }, { storage_mode: 'ready_buffer' }, []],
  ])('%s', (_name, type, values, options, problems) => {
    expect(optionsToSend(queueOptionFields(type), values)).toEqual({ options, problems });
  });

  it('lists the options of a queue with ttl and ttr as durations', () => {
    expect(optionLines({ ttl: 3_600_000_000, ttr: 30_000_000, temporary: true, capacity: 5 })).toEqual(['ttl: 01:00:00', 'ttr: 00:00:30', 'temporary: true', 'capacity: 5']);
    expect(optionLines(undefined)).toEqual([]);
  });
});

describe('"Создание задачи"', () => {
  it('offers "utube" only to tube queues', () => {
    expect(taskOptionFields('FIFO').map((f) => f.name)).toEqual(['pri', 'ttl', 'ttr', 'timeout', 'delay']);
    expect(taskOptionFields('UTUBE_TTL').map((f) => f.name)).toEqual(['pri', 'utube', 'ttl', 'ttr', 'timeout', 'delay']);
  });

  it('sends durations in microseconds, the tube as text, and nothing for empty fields', () => {
    expect(taskOptionsToSend(taskOptionFields('UTUBE'), { pri: '3', utube: ' t1 ', ttl: '00:00:10', timeout: '', delay: '2' })).toEqual({
      options: { pri: 3, utube: 't1', ttl: 10_000_000, delay: 2 },
      problems: [],
    });
    expect(taskOptionsToSend(taskOptionFields('FIFO'), { ttr: '10' })).toEqual({ options: {}, problems: ['ttr'] });
  });

  it.each([
    ['', 'required'],
    ['  ', 'required'],
    ['{"a":1}', null],
    ['"text"', null],
    ['42', null],
    ['{a:1}', 'json'],
    ['hello', 'json'],
  ])('a payload %j: %s', (text, problem) => {
    expect(payloadProblem(text)).toBe(problem);
  });
});

describe('tuples', () => {
  type FieldType = Model<'FieldTypeEnum'>;
  const def = (type: FieldType, nullable = false): Model<'TarantoolFieldDef'> => ({ name: 'f', type, nullable });
  it.each<[FieldType, boolean, string, unknown]>([
    ['UNSIGNED', false, '42', 42],
    ['INTEGER', false, '-7', -7],
    ['NUMBER', false, '1.5', 1.5],
    ['STRING', false, ' keep blanks ', ' keep blanks '],
    ['STRING', false, '', ''],
    ['STRING', false, '42', '42'],
    ['BOOLEAN', false, 'true', true],
    ['MAP', false, '{"a":[1,2]}', { a: [1, 2] }],
    ['ARRAY', false, '[1,"x"]', [1, 'x']],
    ['ANY', false, '{"a":1}', { a: 1 }],
    ['ANY', false, 'plain', 'plain'],
    ['SCALAR', false, '7', 7],
    ['UNSIGNED', true, '', null],
  ])('%s (nullable %s) reads %j as %j', (type, nullable, text, value) => {
    expect(fieldValue(def(type, nullable), text)).toEqual({ ok: true, value });
  });

  it.each<[FieldType, string, string]>([
    ['UNSIGNED', '-1', 'integer'],
    ['UNSIGNED', '1.5', 'integer'],
    ['INTEGER', '', 'required'],
    ['NUMBER', 'abc', 'number'],
    ['BOOLEAN', 'yes', 'boolean'],
    ['MAP', '[1]', 'json'],
    ['ARRAY', '{"a":1}', 'json'],
    ['MAP', '{bad', 'json'],
  ])('%s refuses %j (%s)', (type, text, problem) => {
    expect(fieldValue(def(type), text)).toEqual({ ok: false, problem });
  });

  it('wraps each value for the insertion', () => {
    expect(wrapValues([1, 'a', null, { k: 1 }])).toEqual([{ value: 1 }, { value: 'a' }, { value: null }, { value: { k: 1 } }]);
  });

  const space = (name: string, fields = 2, parts = [{ fieldId: 0 }]): Model<'TarantoolSpaceDto'> => ({
    name,
    fieldDefs: Array.from({ length: fields }, (_x, i) => ({ name: `f${i}`, type: 'STRING' })),
    indexes: [{ name: 'primary', parts }],
  });

  it.each<[string, Model<'TarantoolSpaceDto'> | undefined, boolean, boolean]>([
    ['a user space with fields', space('users'), true, true],
    ['a system space', space('_schema'), true, false],
    ['a space without a format', space('bare', 0), true, false],
    ['without the right to edit', space('users'), false, false],
    ['before the space is read', undefined, true, false],
  ])('"Новый кортеж" for %s: %s', (_name, s, may, want) => {
    expect(canAddTuple(s, may)).toBe(want);
  });

  it('deletes by the first index: one part as the value, more as a list', () => {
    const tuple = { values: [{ value: 7 }, { value: 'bob' }, { value: { deep: 1 } }] };
    expect(tupleKey(space('users'), tuple)).toEqual({ index: 'primary', value: { value: 7 } });
    expect(tupleKey(space('pairs', 3, [{ fieldId: 1 }, { fieldId: 0 }]), tuple)).toEqual({ index: 'primary', value: { value: ['bob', 7] } });
    expect(tupleKey({ name: 'noindex', indexes: [] }, tuple)).toBeNull();
  });

  it('names the values by the space\'s fields in their order, keeping their JSON types', () => {
    const tuple = { values: [{ value: 1 }, { value: 'bob' }, { value: { age: 21 } }, { value: true }], formattedValues: { id: '1', meta: 'map[age:21]' } };
    const s = { name: 'users', fieldDefs: [{ name: 'id' }, { name: 'name' }, { name: 'meta' }] };
    expect(namedJson(s, tuple)).toBe('{"id":1,"name":"bob","meta":{"age":21},"4":true}');
    const pretty = namedJson(s, tuple, true);
    expect(JSON.parse(pretty)).toEqual({ id: 1, name: 'bob', meta: { age: 21 }, 4: true });
    expect(pretty).toBe('{\n  "id": 1,\n  "name": "bob",\n  "meta": {\n    "age": 21\n  },\n  "4": true\n}');
    // number-like names keep their place
    expect(namedJson({ name: 'v', fieldDefs: [{ name: 'key' }, { name: '3' }] }, { values: [{ value: 'k' }, { value: 3 }] })).toBe('{"key":"k","3":3}');
    expect(namedJson({ name: 'bare' }, tuple)).toBe('{"id":"1","meta":"map[age:21]"}');
    expect(namedJson(s, { values: [] }, true)).toBe('{}');
  });

  it('shows the configuration by name, sections named only when there are several', () => {
    expect(configRows({ box: { listen: '3301', memtx_memory: 1 } })).toEqual({ listen: '3301', memtx_memory: 1 });
    expect(configRows({ box: { a: 1 }, net: { b: 2 } })).toEqual({ 'box.a': 1, 'net.b': 2 });
    expect(configRows(undefined)).toEqual({});
  });
});
