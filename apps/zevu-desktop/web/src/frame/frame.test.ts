import { describe, expect, it } from 'vitest';
import { langFromSetting } from '../i18n';
import { isFlagOn, modeIsOn, FLAGS } from '../shared/flags';
import { inNewYearSeason, newYearOn } from './newYear';
import { nextTheme, themeFromSetting } from '../shared/prefs';
import { holds, PERMISSIONS } from '../shared/roles';
import { mergeTableSettings } from '../shared/settings';
import { saveFilterFor } from '../shared/save';
import { displayVersion } from '../shell/commands';
import { navigationPasses } from '../shared/unsaved';

describe('feature flags', () => {
  it.each([
    ['on', true, true], ['on', false, true], ['off', true, false], ['off', false, false],
    ['web-only', true, false], ['web-only', false, true], ['desktop-only', true, true], ['desktop-only', false, false],
  ] as const)('%s inside the shell=%s is %s', (mode, inside, on) => {
    expect(modeIsOn(mode, inside)).toBe(on);
  });
  it('inside the shell the web-only flags are off; unknown flags are off', () => {
    expect(isFlagOn('auth.keycloak', true)).toBe(false);
    expect(isFlagOn('userInfo.profile', false)).toBe(true);
    expect(isFlagOn('apiClient.requestTabs', true)).toBe(true);
    expect(isFlagOn('no.such.flag', false)).toBe(false);
    expect(Object.keys(FLAGS)).toHaveLength(12);
  });
});

describe('roles', () => {
  it('has the 109 permissions, each granted by its roles only', () => {
    expect(Object.keys(PERMISSIONS)).toHaveLength(109);
    expect(holds('canViewBrokers', ['viewer'])).toBe(true);
    expect(holds('canViewScenariosList', ['viewer'])).toBe(false);
    expect(holds('canCreateTopic', ['superuser'])).toBe(true);
    expect(holds('canCreateTopic', ['user'])).toBe(false);
    expect(holds('canViewBrokersList', ['admin'])).toBe(true);
    expect(holds('canViewBrokersList', ['superuser', 'user', 'viewer'])).toBe(false);
    expect(holds('canDoAnything', ['admin'])).toBe(false);
  });
});

describe('theme and language', () => {
  it.each([['DARK', 'DARK'], ['LIGHT', 'LIGHT'], ['SYSTEM', 'LIGHT'], [undefined, 'LIGHT']])('stored theme %s shows %s', (v, want) => {
    expect(themeFromSetting(v)).toBe(want);
  });
  it.each([['LIGHT', 'DARK'], ['SYSTEM', 'DARK'], ['DARK', 'LIGHT']])('toggling %s gives %s', (v, want) => {
    expect(nextTheme(v)).toBe(want);
  });
  it.each([['RU', 'ru'], ['EN', 'en'], ['SYSTEM', 'en'], [undefined, 'en']])('stored language %s shows %s', (v, want) => {
    expect(langFromSetting(v)).toBe(want);
  });
});

describe('version text', () => {
  it.each([['5.2.0-SNAPSHOT', '5.2.0'], ['5.2633.15', '5.2633.15'], [42, undefined], ['', undefined], [null, undefined]])('%s → %s', (v, want) => {
    expect(displayVersion(v)).toBe(want);
  });
});

describe('save dialog filter', () => {
  it.each([
    ['scenario.YAML', 'YAML', ['yaml', 'yml']], ['a.yml', 'YAML', ['yaml', 'yml']], ['export.Json', 'JSON', ['json']],
    ['body', 'Все файлы', ['*']], ['x.json.txt', 'Все файлы', ['*']],
  ])('%s', (name, filter, exts) => {
    expect(saveFilterFor(name)).toEqual({ name: filter, extensions: exts });
  });
});

describe('unsaved-changes guard', () => {
  const at = (pathname: string, search = '', hash = '') => ({ pathname, search, hash });
  it.each([
    ['only the query changes', at('/ui/x', '?a=1'), at('/ui/x', '?a=2'), true],
    ['only the hash part changes', at('/ui/x'), at('/ui/x', '', '#h'), true],
    ['another path', at('/ui/x'), at('/ui/y'), false],
    ['exactly the current address', at('/ui/x', '?a=1'), at('/ui/x', '?a=1'), false],
  ])('%s', (_, cur, next, passes) => {
    expect(navigationPasses(cur, next)).toBe(passes);
  });
});

describe('New-Year decoration', () => {
  it.each([
    [new Date(2026, 11, 14), false], [new Date(2026, 11, 15), true], [new Date(2027, 0, 15, 23, 59), true], [new Date(2027, 0, 16), false],
  ])('%s in season: %s', (d, want) => {
    expect(inNewYearSeason(d)).toBe(want);
  });
  it('is on at the first visit in the season and stores it; "false" keeps it off; off outside the season', () => {
    const m = new Map<string, string>();
    const storage = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
    expect(newYearOn(new Date(2026, 11, 20), storage)).toBe(true);
    expect(m.get('isActiveNYTheme')).toBe('true');
    m.set('isActiveNYTheme', 'false');
    expect(newYearOn(new Date(2026, 11, 20), storage)).toBe(false);
    m.set('isActiveNYTheme', 'true');
    expect(newYearOn(new Date(2027, 0, 16), storage)).toBe(false);
  });
});

describe('message-table columns', () => {
  it('takes the stored columns of a type and the defaults of the others', () => {
    const defaults = { KAFKA: [{ name: 'offset' }], REDIS: [{ name: 'id' }] };
    expect(mergeTableSettings([{ type: 'KAFKA', columns: [{ name: 'key', width: 80 }] }, { type: 'X' }], defaults)).toEqual({
      KAFKA: [{ name: 'key', width: 80 }], REDIS: [{ name: 'id' }],
    });
    expect(mergeTableSettings('nonsense', defaults)).toEqual(defaults);
  });
});
