import { describe, expect, it } from 'vitest';
import { emptyScheduleForm, cronFields, inZone, noWeekdays, scheduleFormValid, scheduleRequest, splitZone, localDateTime, type ScheduleForm } from './cron';
import { describeCron } from './describe';
import { scenarioParams } from './api';
import { scenarioProblems } from './forms';
import { checkImportFile, importedScenario } from './importFile';
import { ALL, flattenTree, markedParts, movedList, resolveScenarioDndMove, shownGroups, type Scenario } from './tree';

const form = (patch: Partial<ScheduleForm>): ScheduleForm => ({ ...emptyScheduleForm(), name: 'n', ...patch });
const days = (...on: (keyof ReturnType<typeof noWeekdays>)[]) => ({ ...noWeekdays(), ...Object.fromEntries(on.map((d) => [d, true])) });

describe('the expression of each periodic mode (six fields; Sunday 0; never "#" or a seventh field)', () => {
  it.each<[string, Partial<ScheduleForm>, string]>([
    ['every 2 days at 09:30', { format: 'BY_DAYS', repeatAfter: '2', hours: '9', minutes: '30' }, '0 30 9 */2 * ?'],
    ['every day, leading zeros dropped', { format: 'BY_DAYS', repeatAfter: '1', hours: '09', minutes: '05' }, '0 5 9 */1 * ?'],
    ['unset time and repeat are "*"', { format: 'BY_DAYS', repeatAfter: '', hours: '', minutes: '' }, '0 * * * * ?'],
    ['weekdays in ascending order, Sunday as 0', { format: 'BY_DAY_OF_WEEK', daysOfWeek: days('sunday', 'wednesday', 'monday'), hours: '18', minutes: '0' }, '0 0 18 ? * 0,1,3'],
    ['no weekday ticked', { format: 'BY_DAY_OF_WEEK', hours: '8', minutes: '15' }, '0 15 8 ? * *'],
    ['days and months sorted, repeats once', { format: 'BY_DAY_OF_MONTH', days: [15, 1, 15], months: [6, 1], hours: '8', minutes: '15' }, '0 15 8 1,15 1,6 ?'],
    ['any month', { format: 'BY_DAY_OF_MONTH', days: [31], hours: '23', minutes: '59' }, '0 59 23 31 * ?'],
    ['weekdays of months', { format: 'BY_DAY_OF_WEEK_OF_MONTH', daysOfWeek: days('friday'), months: [9, 3], hours: '10', minutes: '0' }, '0 0 10 ? 3,9 5'],
  ])('%s', (_name, patch, expected) => {
    expect(cronFields(form(patch))).toBe(expected);
  });

  it('names the browser zone, so the hours are local; the one-time run is the instant chosen', () => {
    const at = new Date(2030, 2, 1, 12, 0, 0);
    expect(scheduleRequest(form({ format: 'BY_DAYS', repeatAfter: '2', hours: '9', minutes: '30' }), 7, 'Europe/Moscow')).toEqual({ name: 'n', scenarioId: 7, cron: 'CRON_TZ=Europe/Moscow 0 30 9 */2 * ?' });
    expect(scheduleRequest(form({ format: 'CRON', cron: ' 0 0 * * * ' }), 7, 'Europe/Moscow')).toEqual({ name: 'n', scenarioId: 7, cron: '0 0 * * *' });
    const once = scheduleRequest(form({ format: 'SINGLE', fireTime: at }), 7, 'Europe/Moscow');
    expect(once.fireTime?.getTime()).toBe(at.getTime());
    expect(localDateTime(once.fireTime ?? new Date(NaN))).toBe('01.03.2030 12:00:00');
  });

  it.each<[string, Partial<ScheduleForm>, boolean]>([
    ['no name', { name: ' ' }, false],
    ['one-time without a date', { format: 'SINGLE' }, false],
    ['one-time with a date', { format: 'SINGLE', fireTime: new Date() }, true],
    ['repeat 0', { format: 'BY_DAYS', repeatAfter: '0' }, false],
    ['repeat 32', { format: 'BY_DAYS', repeatAfter: '32' }, false],
    ['repeat 31', { format: 'BY_DAYS', repeatAfter: '31' }, true],
    ['empty expression', { format: 'CRON', cron: '  ' }, false],
  ])('form valid: %s', (_n, patch, ok) => {
    expect(scheduleFormValid(form(patch))).toBe(ok);
  });

  it.each([
    ['CRON_TZ=Europe/Moscow 0 30 9 */2 * ?', 'Europe/Moscow', '0 30 9 */2 * ?'],
    ['TZ=UTC @daily', 'UTC', '@daily'],
    ['0 0 * * *', null, '0 0 * * *'],
  ])('zone of %s', (text, zone, rest) => {
    expect(splitZone(text)).toEqual({ zone, rest });
    if (zone) expect(inZone(rest, zone)).toMatch(new RegExp(`=${zone} ${rest.replace(/[*?/]/g, '\\$&')}$`));
  });

  it.each([
    ['CRON_TZ=Europe/Moscow 0 30 9 */2 * ?', 'ru', 'Europe/Moscow', 'В 09:30, каждые 2 дня'],
    ['CRON_TZ=Europe/Moscow 0 30 9 */2 * ?', 'en', 'Europe/Moscow', 'At 09:30, every 2 days in a month'],
    ['0 0 18 ? * 0,1', 'ru', 'Europe/Moscow', 'В 18:00, только в воскресенье и понедельник (UTC)'],
    ['0 0 18 ? * 0,1', 'en', 'UTC', 'At 18:00, only on Sunday and Monday'],
    ['@every 1h30m', 'ru', 'UTC', '@every 1h30m'],
  ])('%s in %s', (cron, lang, zone, text) => {
    expect(describeCron(cron, lang, zone)).toBe(text);
  });
});

const s = (id: number, groupId?: number): Scenario => ({ id, name: `s${id}`, groupId });

describe('where a dropped scenario goes', () => {
  it.each([
    ['onto its own group', 3, { kind: 'node' as const, groupId: 3 }, null],
    ['onto an item of its own group', 3, { kind: 'scenario' as const, groupId: 3 }, null],
    ['onto another group', 3, { kind: 'node' as const, groupId: 4 }, { kind: 'toGroup', groupId: 4 }],
    ['onto an item of another group', ALL, { kind: 'scenario' as const, groupId: 4 }, { kind: 'toGroup', groupId: 4 }],
    ['onto "Все" from a group', 3, { kind: 'node' as const, groupId: ALL }, { kind: 'ungroup' }],
    ['onto "Все" from "Все"', ALL, { kind: 'node' as const, groupId: ALL }, null],
    ['onto nothing', 3, null, null],
  ])('%s', (_n, from, target, move) => {
    expect(resolveScenarioDndMove({ scenarioId: 1, name: 's1', fromGroupId: from }, target)).toEqual(move);
  });

  it('changes the cached lists at once: out of the source, onto the end of the target, the group in "Все"', () => {
    const all = [s(1), s(2, 3), s(5)];
    expect(movedList([s(2, 3), s(6, 3)], 3, s(2, 3), 3, 4)).toEqual([s(6, 3)]);
    expect(movedList([s(7, 4)], 4, s(2, 3), 3, 4)).toEqual([s(7, 4), s(2, 4)]);
    expect(movedList([s(7, 4), s(2, 4)], 4, s(2, 3), 3, 4)).toEqual([s(7, 4), s(2, 4)]);
    expect(movedList(all, ALL, s(2, 3), 3, ALL)).toEqual([s(1), s(2), s(5)]);
    expect(movedList(all, ALL, s(1), ALL, 3)).toEqual([s(1, 3), s(2, 3), s(5)]);
    expect(movedList(undefined, 3, s(1), ALL, 3)).toBeUndefined();
  });
});

describe('the tree', () => {
  const groups = [{ id: 2, name: 'beta' }, { id: 1, name: 'Alpha' }, { id: 3, name: 'gamma' }];
  it('lists the groups whose name holds the search, by name; "Все" stays', () => {
    expect(shownGroups(groups, '').map((g) => g.name)).toEqual(['Alpha', 'beta', 'gamma']);
    expect(shownGroups(groups, 'A').map((g) => g.name)).toEqual(['Alpha', 'beta', 'gamma']);
    expect(shownGroups(groups, 'ph').map((g) => g.name)).toEqual(['Alpha']);
    const rows = flattenTree({ allName: 'Все', groups: shownGroups(groups, 'zzz'), expanded: new Set(), list: () => [] });
    expect(rows.map((r) => r.key)).toEqual(['g:0']);
  });
  it('"Все" lists the scenarios without a group; an empty group gets its note; a node still reading or failed says so', () => {
    const lists = new Map<number, readonly Scenario[] | Error | undefined>([[0, [s(1), s(2, 1)]], [1, []], [2, undefined], [3, new Error('boom')]]);
    const rows = flattenTree({ allName: 'Все', groups: shownGroups(groups, ''), expanded: new Set(['g:0', 'g:1', 'g:2', 'g:3']), list: (id) => lists.get(id) });
    expect(rows.map((r) => `${r.type}:${r.key}`)).toEqual([
      'node:g:0', 'scenario:g:0:s:1', 'node:g:1', 'empty:g:1:empty', 'node:g:2', 'loading:g:2:loading', 'node:g:3', 'error:g:3:error',
    ]);
  });
  it('splits the empty group\'s text into its parts', () => {
    expect(markedParts('Группа пуста.<br /><0>Добавьте сценарий</0>, чтобы начать работу.')).toEqual([
      { text: 'Группа пуста.' }, { br: true }, { link: 'Добавьте сценарий' }, { text: ', чтобы начать работу.' },
    ]);
  });
});

describe('the scenario forms', () => {
  const f = { name: 'a', groupId: ALL, timeout: '', maxVersions: '10' };
  it.each([
    ['fine', f, true, {}],
    ['blank name', { ...f, name: '  ' }, true, { name: 'required' }],
    ['71 characters when adding', { ...f, name: 'x'.repeat(71) }, true, { name: 'maxLength' }],
    ['71 characters when editing', { ...f, name: 'x'.repeat(71) }, false, {}],
    ['long time-out', { ...f, timeout: 'P'.repeat(26) }, true, { timeout: 'maxLength' }],
    ['9 versions', { ...f, maxVersions: '9' }, true, { maxVersions: 'range' }],
    ['100 versions', { ...f, maxVersions: '100' }, true, { maxVersions: 'range' }],
    ['no version limit', { ...f, maxVersions: '' }, false, {}],
  ])('%s', (_n, fields, adding, problems) => {
    expect(scenarioProblems(fields, adding)).toEqual(problems);
  });
  it('sends only what is set: no group for "Все", no empty time-out', () => {
    expect(scenarioParams({ name: ' s ', groupId: ALL, timeout: ' ', maxVersions: '' })).toEqual({ scenarioName: 's' });
    expect(scenarioParams({ name: 's', groupId: 4, timeout: 'PT1M', maxVersions: '12' })).toEqual({ scenarioName: 's', groupId: 4, timeout: 'PT1M', maxVersions: 12 });
  });
});

describe('the import file', () => {
  const file = { scenario: { name: 'x', timeout: 'PT5S', groupId: 9, version: { version: 'abc' }, schema: { nodes: [] } }, resources: { requests: [{ name: 'r', updated: '2026-01-01T00:00:00Z' }], templates: { '4': { name: 't' } } } };
  it.each([
    ['not JSON', '{', 'badJson'],
    ['a list', '[]', 'badContent'],
    ['no scenario', JSON.stringify({ resources: file.resources }), 'badContent'],
    ['requests not a list', JSON.stringify({ ...file, resources: { requests: {}, templates: {} } }), 'badContent'],
    ['templates a list', JSON.stringify({ ...file, resources: { requests: [], templates: [] } }), 'badContent'],
  ])('refuses %s', (_n, text, problem) => {
    expect(checkImportFile(text)).toEqual({ ok: false, problem });
  });
  it('reads the export, keeping the group only when it exists here', () => {
    const c = checkImportFile(JSON.stringify(file));
    if (!c.ok) throw new Error('refused');
    expect(c.file.scenario).not.toHaveProperty('version');
    expect(c.file.resources.requests[0].updated).toBeInstanceOf(Date);
    expect(importedScenario(c.file, ' y ', '', [1, 2])).toEqual({ name: 'y', timeout: undefined, schema: { nodes: [] } });
    expect(importedScenario(c.file, 'y', 'PT1S', [9]).groupId).toBe(9);
  });
});
