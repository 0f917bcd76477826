import { afterEach, describe, expect, it } from 'vitest';
import { readModel } from '../api/convert';
import { shapes } from '../api/gen/operations';
import { boundForForm, boundForStore, paramsForStore, valueForForm, valueForStore } from './dates';
import { duplicateKeys, emptyValue, nextFreeKey, PARAM_TYPES, valueProblems, type Param, type ParamType } from './kinds';
import { createParamLists } from './lists';
import { insertParameter, offsetOf, parseTracked, renameInText, renamesByRow, renameTracked, trackedFields } from './tracker';

const keysOf = (ps: { key?: string }[]) => ps.map((p) => p.key);

describe('parameter kinds', () => {
  it('has sixteen kinds, each with an empty value of its own type', () => {
    expect(new Set(PARAM_TYPES).size).toBe(16);
    for (const t of PARAM_TYPES) expect(emptyValue(t).type).toBe(t);
    expect(emptyValue('EXCEL')).toMatchObject({ headers: false });
    expect(emptyValue('RANDOM_DICTIONARY')).toEqual({ type: 'RANDOM_DICTIONARY', dictionary: [] });
    expect(emptyValue('STRING')).toEqual({ type: 'STRING', value: '' });
    expect(emptyValue('RANDOM_UUID')).toEqual({ type: 'RANDOM_UUID' });
  });

  it.each([
    [{ type: 'RANDOM_LONG', from: 5, to: 1 }, ['from:checks.fromAboveTo']],
    [{ type: 'RANDOM_LONG', from: -5, to: -1 }, []],
    [{ type: 'RANDOM_LONG', from: '1.5' }, ['from:checks.integer']],
    [{ type: 'RANDOM_LONG' }, []],
    [{ type: 'RANDOM_STRING', length: 0 }, ['length:checks.lengthBelowOne']],
    [{ type: 'RANDOM_STRING', length: 1 }, []],
    [{ type: 'RANDOM_NUMERIC', precision: 0, scale: -1 }, ['precision:checks.precisionBelowOne', 'scale:checks.scaleBelowZero']],
    [{ type: 'RANDOM_NUMERIC', precision: 1, scale: 0 }, []],
    [{ type: 'RANDOM_REGEXP', value: '' }, ['value:checks.required']],
    [{ type: 'RANDOM_REGEXP', value: '[a-' }, ['value:checks.badRegexp']],
    [{ type: 'RANDOM_REGEXP', value: '[a-z]{3}' }, []],
    [{ type: 'RANDOM_DATE', from: '2024-02-01T00:00:00', to: '2024-01-01T00:00:00' }, ['from:checks.fromAboveTo']],
    [{ type: 'RANDOM_DATE', from: '2024-01-01T00:00:00' }, []],
    [{ type: 'REST', collectionId: 1, requestId: 0, jsonPath: '' }, ['requestId:checks.required', 'jsonPath:checks.required']],
    [{ type: 'EXCEL', path: 'f.xlsx', sheet: 'S', subType: 'ROW', index: '1' }, []],
    [{ type: 'EXCEL', path: '', sheet: 'S', subType: 'ROW' }, ['path:checks.required', 'index:checks.required']],
    [{ type: 'RANDOM_DICTIONARY', dictionary: ['a', ''] }, ['dictionary:checks.emptyEntry']],
  ])('rules of %j', (v, problems) => {
    expect(valueProblems(v as never).map((p) => `${p.field}:${p.key}`)).toEqual(problems);
  });

  it.each([
    [['a', 'b'], []],
    [['a', ' a '], ['a']],
    [['x', 'y', 'x', 'y', 'x'], ['x', 'y']],
  ])('duplicate keys of %j', (ks, dups) => {
    expect(duplicateKeys(ks.map((key) => ({ key })))).toEqual(dups);
  });

  it.each([
    [[], 'param-1'],
    [['param-1', 'param-3'], 'param-2'],
    [['param-2'], 'param-1'],
    [[' param-1 '], 'param-2'],
  ])('next free key after %j', (ks, key) => {
    expect(nextFreeKey(ks.map((k) => ({ key: k })))).toBe(key);
  });
});

describe('date rules under three time zones', () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });
  // Each zone: [zoned text, its local wall-clock text there].
  const zones: [string, string][] = [
    ['UTC', '2024-03-10T10:00:00'],
    ['Europe/Moscow', '2024-03-10T13:00:00'],
    ['America/New_York', '2024-03-10T06:00:00'], // 10:00Z is 05:00 EST… but 06:00 EDT after 07:00Z that day
  ];
  it.each(zones)('%s: a bound names the same instant on every path', (zone, wall) => {
    process.env.TZ = zone;
    const zoned = '2024-03-10T10:00:00Z';
    // stored and sent: local wall-clock text of the instant
    expect(boundForStore(zoned)).toBe(wall);
    expect(boundForStore('2024-03-10T10:00:00+00:00')).toBe(wall);
    // loaded into a form: the instant itself
    expect(boundForForm(zoned)?.toISOString()).toBe('2024-03-10T10:00:00.000Z');
    // form -> store -> form -> store keeps the digits and the instant
    const viaForm = boundForStore(boundForForm(zoned));
    expect(viaForm).toBe(wall);
    expect(boundForStore(boundForForm(viaForm))).toBe(wall);
    expect(boundForForm(viaForm)?.getTime()).toBe(boundForForm(zoned)?.getTime());
    // text without zone stays as written and reads as local time
    expect(boundForStore('2024-03-10T10:00:00')).toBe('2024-03-10T10:00:00');
    expect(boundForStore('2024-03-10T10:00:00.250')).toBe('2024-03-10T10:00:00.250');
    const local = boundForForm('2024-03-10T10:00:00.250')!;
    expect([local.getHours(), local.getMinutes(), local.getMilliseconds()]).toEqual([10, 0, 250]);
    const dateOnly = boundForForm('2024-03-10')!;
    expect([dateOnly.getDate(), dateOnly.getHours()]).toEqual([10, 0]);
    // a Date (a picker's answer) is sent as its local wall-clock text
    expect(boundForStore(new Date(2024, 0, 2, 3, 4, 5))).toBe('2024-01-02T03:04:05');
  });

  it.each(zones.map(([z]) => z))('%s: only date kinds change, empty bounds stay empty', (zone) => {
    process.env.TZ = zone;
    expect(valueForStore({ type: 'RANDOM_LONG', from: 1, to: 2 })).toEqual({ type: 'RANDOM_LONG', from: 1, to: 2 });
    expect(valueForStore({ type: 'RANDOM_DATE', format: 'dd.MM.yyyy' })).toEqual({ type: 'RANDOM_DATE', format: 'dd.MM.yyyy', from: undefined, to: undefined });
    const time = valueForForm({ type: 'RANDOM_TIME', from: '10:30' as never }) as { from?: Date };
    expect([time.from?.getHours(), time.from?.getMinutes()]).toEqual([10, 30]);
    expect(valueForStore({ type: 'RANDOM_TIME', from: '10:30' as never })).toMatchObject({ from: '10:30' });
    expect(paramsForStore([{ key: 'd', value: { type: 'RANDOM_DATE_TIME', to: new Date(2024, 5, 1, 12) as never } }])[0].value)
      .toMatchObject({ to: '2024-06-01T12:00:00' });
  });

  it.each(zones)('%s: a stored list read through the client goes back with the bounds it came with', (zone, wall) => {
    process.env.TZ = zone;
    const stored = [
      { key: 'd', value: { type: 'RANDOM_DATE', from: '2024-03-10', to: '2024-03-11T00:00:00' } },
      { key: 't', value: { type: 'RANDOM_TIME', from: '10:30', to: '11:45:10' } },
      { key: 'z', value: { type: 'RANDOM_DATE_TIME', from: '2024-03-10T10:00:00Z', to: '2024-03-10T10:00:00' } },
    ];
    const read = readModel(structuredClone(stored), { a: { r: 'Param' } }, shapes) as Param[];
    expect(read.map((p) => p.value)).toEqual(stored.map((p) => p.value));
    expect(paramsForStore(read).map((p) => p.value)).toEqual([
      stored[0].value,
      stored[1].value,
      { type: 'RANDOM_DATE_TIME', from: wall, to: '2024-03-10T10:00:00' },
    ]);
  });
});

describe('placeholder tracker', () => {
  const D = (key: string) => ({ key, value: { type: 'DEFAULT' as ParamType } });

  it.each([
    ['one name twice adds one DEFAULT parameter', { url: 'http://h/{{a}}/{{a}}' }, [], ['a']],
    ['a blank name adds nothing', { url: 'http://h/{{ }}' }, [], []],
    ['names of all fields, in order', { url: '{{b}}', 'body.content': '{"x": {{a}}}' }, [], ['b', 'a']],
    ['removes those no field holds', { url: '{{a}}' }, [D('a'), D('gone')], ['a']],
    ['keeps the list order and its values', { url: '{{c}} {{a}}' }, [{ key: 'a', value: { type: 'STRING' as ParamType, value: 'x' } }, D('b')], ['a', 'c']],
    ['a name in three pairs of braces is not tracked', { url: '{{{a}}}' }, [], []],
  ])('parse: %s', (_what, texts, params, keys) => {
    expect(keysOf(parseTracked(texts, params))).toEqual(keys);
  });

  it('deleting both placeholders of a name removes its parameter', () => {
    const once = parseTracked({ url: '{{a}}{{a}}' }, []);
    expect(once).toEqual([D('a')]);
    expect(parseTracked({ url: 'x' }, once)).toEqual([]);
  });

  it.each([
    ['', 0, 0, 0],
    ['abc', 0, 2, 2],
    ['abc\ndef', 1, 1, 5],
    ['abc\ndef', 1, 99, 7],
    ['abc', 5, 0, 3],
  ])('offset of %j at %i:%i', (text, row, col, at) => {
    expect(offsetOf(text, row, col)).toBe(at);
  });

  it.each([
    ['into an empty body with an empty list', '', undefined, [], 1, '{{param-1}}', 'param-1'],
    ['at the cursor', '{\n  "a": \n}', { row: 1, column: 7 }, [], 1, '{\n  "a": {{param-1}}\n}', 'param-1'],
    ['after the counter', 'x', { row: 0, column: 1 }, [D('p')], 2, 'x{{param-2}}', 'param-2'],
    ['past a taken key', '', undefined, [D('param-2'), D('param-3')], 2, '{{param-4}}', 'param-4'],
  ])('insert %s', (_what, text, cursor, params, index, out, key) => {
    const r = insertParameter(text, cursor, params, index);
    expect(r.text).toBe(out);
    expect(r.key).toBe(key);
    expect(keysOf(r.params)).toEqual([...keysOf(params), key]);
    expect(r.params.at(-1)!.value).toEqual({ type: 'DEFAULT' });
  });

  it.each([
    ['{{a}} and {{a}}', [['a', 'b']], '{{b}} and {{b}}'],
    ['{{a}} {{b}}', [['a', 'b'], ['b', 'a']], '{{b}} {{a}}'],
    ['{{{a}}} {{ab}}', [['a', 'z']], '{{{a}}} {{ab}}'],
  ])('rename in %j', (text, pairs, out) => {
    expect(renameInText(text, new Map(pairs as [string, string][]))).toBe(out);
  });

  it('renames by row position in every tracked field', () => {
    const renames = renamesByRow([D('a'), D('b'), D('c')], [D('x'), D('b')]);
    expect([...renames]).toEqual([['a', 'x']]);
    const form = { url: 'h/{{a}}', body: { content: '{"k": {{a}}}' }, scripts: { pre: { scriptContent: 'log("{{a}}")' } }, name: '{{a}}' };
    const fields = trackedFields('HTTP');
    expect(renameTracked(form, fields, renames)).toEqual({
      url: 'h/{{x}}', body: { content: '{"k": {{x}}}' }, scripts: { pre: { scriptContent: 'log("{{x}}")' } }, name: '{{a}}',
    });
  });

  it.each([
    ['HTTP', {}, ['url', 'body.content', 'scripts.pre.scriptContent']],
    ['GRAPHQL', {}, ['body.query', 'body.variables']],
    ['GRPC', {}, ['messages.0.payload', 'authorization.token']],
    ['WEBSOCKET', {}, ['messageEditor.body']],
    ['SOCKETIO', { messageEditor: { args: [{}, {}] } }, ['messageEditor.eventName', 'messageEditor.args.0.value', 'messageEditor.args.1.value']],
  ] as const)('tracked fields of %s', (protocol, form, some) => {
    const fields = trackedFields(protocol, form);
    for (const f of some) expect(fields).toContain(f);
    if (protocol === 'GRAPHQL') expect(fields).not.toContain('body.content');
  });
});

describe('page parameter lists', () => {
  it('counts its index: add raises, delete lowers, set makes it length + 1, reset empties all', () => {
    const s = createParamLists();
    expect(s.get().request).toEqual({ list: [], index: 1 });
    s.add('request', { key: 'a', value: { type: 'DEFAULT' } });
    s.add('request', { key: 'b', value: { type: 'DEFAULT' } });
    expect(s.get().request.index).toBe(3);
    s.delete('request', 'a');
    expect(s.get().request).toMatchObject({ index: 2 });
    expect(keysOf(s.get().request.list)).toEqual(['b']);
    s.delete('request', 'nothing');
    expect(s.get().request.index).toBe(2);
    s.set('message', [{ key: 'x' }, { key: 'y' }, { key: 'z' }]);
    expect(s.get().message.index).toBe(4);
    s.reset();
    expect(s.get()).toEqual({ message: { list: [], index: 1 }, template: { list: [], index: 1 }, request: { list: [], index: 1 } });
  });

  it('keeps date bounds of request and message lists as wall-clock text', () => {
    const s = createParamLists();
    const p = { key: 'd', value: { type: 'RANDOM_DATE' as ParamType, from: new Date(2024, 0, 1, 8) as never } };
    s.add('request', p);
    s.set('message', [p]);
    s.add('template', p);
    expect(s.get().request.list[0].value).toMatchObject({ from: '2024-01-01T08:00:00' });
    expect(s.get().message.list[0].value).toMatchObject({ from: '2024-01-01T08:00:00' });
    expect(s.get().template.list[0].value).toMatchObject({ from: p.value.from });
  });
});
