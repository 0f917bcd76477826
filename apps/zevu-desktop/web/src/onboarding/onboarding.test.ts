import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { autoStartTour, changeOptimistically, tourMatches, UNFINISHED, withFinished, type TourState } from './guide';
import { compareVersions, latestNotes, noteDate, parseReleaseNotes, whatsNew, type ReleaseNote } from './releaseNotes';
import { AREAS } from '../areas';
import { indexAreas } from '../frame/areaIndex';
import { toursAt } from './tours';

// The tours at the addresses the listed areas give their pages.
const TOURS = toursAt(indexAreas(AREAS).links);

const here = dirname(fileURLToPath(import.meta.url));

describe('release notes documents', () => {
  it('drop the authors’ comment and read each front-matter block with the description up to the next', () => {
    const doc = [
      '<!--',
      '---',
      'version: "9.9.9"',
      'date: "2000-01-01"',
      '---',
      'an example inside the comment',
      '-->',
      '',
      '---',
      'version: "1.2.3"',
      "date: '2026-01-02'",
      '---',
      '## One',
      '',
      'text',
      '',
      '---',
      '',
      'after a rule',
      '---',
      'version: 1.3.0',
      'date: "2026-02-01"',
      '---',
      '- two',
    ].join('\n');
    expect(parseReleaseNotes(doc)).toEqual([
      { version: '1.2.3', date: '2026-01-02', description: '## One\n\ntext\n\n---\n\nafter a rule' },
      { version: '1.3.0', date: '2026-02-01', description: '- two' },
    ]);
  });

  it('of both languages hold the two delivered versions with their dates, each with a description', () => {
    for (const lang of ['ru', 'en']) {
      const notes = parseReleaseNotes(readFileSync(join(here, 'notes', `${lang}.md`), 'utf8'));
      expect(notes.map((n) => [n.version, n.date])).toEqual([
        ['5.2624.68', '2026-07-17'],
        ['5.2633.15', '2026-09-18'],
      ]);
      for (const n of notes) expect(n.description).toMatch(/^## .+\n\n.+\n\n### .+\n\n- /);
      expect(notes.some((n) => n.description.includes('<!--'))).toBe(false);
    }
  });
});

describe('versions', () => {
  it.each([
    ['5.2633.15', '5.2633.15', 0],
    ['5.2633.15-SNAPSHOT', '5.2633.15', 0],
    ['5.2633.15-snapshot', '5.2633.15', 0],
    ['5.2633.15', '5.2624.68', 1],
    ['5.2624.68', '5.2633.15', -1],
    ['5.10.0', '5.9.0', 1],
    ['5.2', '5.2.0', 0],
    ['5.2.1', '5.2', 1],
    ['5.x.1', '5.0.1', 0],
    ['0.0.0', '5.2624.68', -1],
    ['5.2633.15-rc1', '5.2633.15', -1],
  ])('%s against %s: %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });

  const NOTES: ReleaseNote[] = [
    { version: '5.2624.68', date: '2026-07-17', description: 'a' },
    { version: '5.2633.15', date: '2026-09-18', description: 'b' },
    { version: '5.2640.1', date: '2026-10-30', description: 'c' },
  ];
  it.each([
    ['a fresh installation', '0.0.0', '5.2633.15', ['5.2633.15', '5.2624.68']],
    ['a snapshot build', '0.0.0', '5.2633.15-SNAPSHOT', ['5.2633.15', '5.2624.68']],
    ['after the last update', '5.2624.68', '5.2633.15', ['5.2633.15']],
    ['the current version seen', '5.2633.15', '5.2633.15', []],
    ['seen as a snapshot', '5.2633.15-SNAPSHOT', '5.2633.15', []],
    ['an older build than seen', '5.2640.1', '5.2633.15', []],
    ['never to be shown', null, '5.2633.15', []],
  ])('"Что нового?" on %s lists %j', (_what, seen, current, want) => {
    expect(whatsNew(NOTES, seen, current).map((n) => n.version)).toEqual(want);
  });

  it('"Последние версии" lists the ten newest by date, equal dates by version, higher first', () => {
    const many: ReleaseNote[] = Array.from({ length: 12 }, (_, i) => ({ version: `1.${i}.0`, date: `2026-01-${String(10 + i).padStart(2, '0')}`, description: '' }));
    many.push({ version: '1.11.5', date: '2026-01-21', description: '' }, { version: '9.9.9', date: 'someday', description: '' });
    const shown = latestNotes(many).map((n) => n.version);
    expect(shown).toEqual(['1.11.5', '1.11.0', '1.10.0', '1.9.0', '1.8.0', '1.7.0', '1.6.0', '1.5.0', '1.4.0', '1.3.0']);
  });

  it.each([
    ['2026-09-18', 'ru', '18 сентября 2026 г.'],
    ['2026-09-18', 'en', '18 September 2026'],
    ['2026-13-40', 'ru', ''],
    ['18.09.2026', 'en', ''],
  ])('the date %s in %s: "%s"', (date, lang, want) => {
    expect(noteDate(date, lang)).toBe(want);
  });
});

describe('tours', () => {
  const none = new Set<string>();
  it.each([
    ['/', 'onboarding-dashboard'],
    ['/ui/brokers', 'onboarding-brokers'],
    ['/ui/brokers/kafka/parts/all-topics', 'onboarding-brokers'],
    ['/ui/brokersx', undefined],
    ['/ui/scenarios/list', 'onboarding-scenarios'],
    ['/ui/api-client', 'onboarding-rest'],
    ['/ui/management/brokers-list', 'onboarding-management'],
    ['/ui/faq', undefined],
  ])('on %s the tour %s starts', (path, want) => {
    expect(autoStartTour(TOURS, { path, state: UNFINISHED, started: none, busy: false })?.id).toBe(want);
  });

  it.each([
    ['before the state is known', { state: undefined }],
    ['while a tour is shown', { busy: true }],
    ['once started in this page', { started: new Set(['onboarding-brokers']) }],
    ['for a finished section', { state: withFinished(UNFINISHED, 'brokers') }],
  ])('no tour starts %s', (_what, change) => {
    expect(autoStartTour(TOURS, { path: '/ui/brokers', state: UNFINISHED, started: none, busy: false, ...change })).toBeUndefined();
  });

  it('the dashboard tour is for the dashboard only', () => {
    const dashboard = TOURS.find((t) => t.id === 'onboarding-dashboard')!;
    expect(['/', '/ui', '/ui/faq'].map((p) => tourMatches(dashboard, p))).toEqual([true, false, false]);
  });

  it('every step points at one of the marked elements, each tour at its own section', () => {
    const TARGETS = new Set(['sidebar', 'sidebar-dashboard', 'sidebar-scenarios', 'sidebar-rest', 'sidebar-brokers', 'sidebar-management', 'sidebar-toggle', 'global-search', 'header-notifications', 'user-menu', 'dashboard-favorite-queues', 'dashboard-favorite-scenarios', 'dashboard-favorite-templates', 'dashboard-favorite-collections', 'brokers-list', 'brokers-filter', 'broker-list-item', 'broker-content', 'scenarios-monitoring-tab', 'scenarios-list-tab', 'scenarios-create-button', 'scenarios-import-button', 'scenarios-card', 'scenarios-connections-tab', 'rest-add-collection', 'rest-collections-tree', 'rest-search', 'rest-request-panel', 'management-brokers-tab', 'management-add-broker', 'management-broker-filter', 'management-actions-tab', 'management-groups-tab']);
    expect(TOURS.map((t) => [t.section, t.steps.length])).toEqual([['dashboard', 8], ['brokers', 4], ['scenarios', 6], ['rest', 4], ['management', 5]]);
    for (const t of TOURS) for (const s of t.steps) expect(TARGETS.has(s.target)).toBe(true);
  });
});

describe('a change of the cached tour state', () => {
  const cacheOf = (start: TourState) => {
    let value: { tours: TourState } | undefined = { tours: start };
    const seen: (TourState | undefined)[] = [];
    return {
      cache: { get: () => value, set: (v: { tours: TourState } | undefined) => { value = v; seen.push(v?.tours); } },
      seen,
      now: () => value?.tours,
    };
  };

  it.each([
    ['a completion the backend takes', withFinished(UNFINISHED, 'brokers'), true],
    ['a completion the backend refuses', withFinished(UNFINISHED, 'brokers'), false],
    ['a reset the backend takes', UNFINISHED, true],
    ['a reset the backend refuses', UNFINISHED, false],
  ])('%s', async (_what, next, ok) => {
    const start = withFinished(withFinished(UNFINISHED, 'dashboard'), 'rest');
    const c = cacheOf(start);
    let reread = 0;
    const call = () => (ok ? Promise.resolve() : Promise.reject(new Error('refused')));
    const done = changeOptimistically(c.cache, { tours: next }, call, () => reread++);
    // At once, before the backend answers.
    expect(c.now()).toEqual(next);
    if (ok) await done;
    else await expect(done).rejects.toThrow('refused');
    expect(c.now()).toEqual(ok ? next : start);
    expect(c.seen).toEqual(ok ? [next] : [next, start]);
    expect(reread).toBe(1);
  });

  it('a completion keeps the other sections as they were', () => {
    expect(withFinished({ ...UNFINISHED, rest: true }, 'brokers')).toEqual({ ...UNFINISHED, rest: true, brokers: true });
    expect(withFinished(undefined, 'dashboard')).toEqual({ ...UNFINISHED, dashboard: true });
  });
});
