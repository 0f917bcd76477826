// @vitest-environment jsdom
// The page areas: a new area comes in by its folder and one line in the list
// (here the fixture area of tests/fixture-area/sample), and no area's files
// reach into another's.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { createMemoryRouter, Outlet, RouterProvider, type RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import sample from '../../tests/fixture-area/sample/manifest';
import { AREAS } from '../areas';
import { defineTexts, i18n, type Translation } from '../i18n';
import { indexAreas, menuPages, visibleMenu } from './areaIndex';
import { defineArea, type AnyArea } from './manifest';
import { PAGE_TITLE_SLOT } from '../shared/PageTitle';
import { BROKER_AREA_ROUTE, buildRoutes } from './router';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The one line that adds the fixture area.
const LIST: readonly AnyArea[] = [...AREAS, sample];

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function findRoute(routes: readonly RouteObject[] | undefined, test: (r: RouteObject) => boolean): RouteObject | undefined {
  for (const r of routes ?? []) {
    if (test(r)) return r;
    const inner = findRoute(r.children, test);
    if (inner) return inner;
  }
  return undefined;
}

describe('adding a page area', () => {
  const index = indexAreas(LIST);

  it('puts its side-menu entry last, after the listed areas', () => {
    expect(index.sideMenu.map(({ area }) => area.id)).toEqual([...AREAS.filter((a) => a.menu).map((a) => a.id), 'sample']);
    expect(index.sideMenu.at(-1)!.entry.to).toBe('/ui/sample');
  });

  it('joins its stale keys to the other areas’ for the same event', () => {
    const before = indexAreas(AREAS).stale({ type: 'BROKERS_CHANGED', payload: { statistics: false } });
    expect(index.stale({ type: 'BROKERS_CHANGED', payload: { statistics: false } })).toEqual([...before, ['sample', 'list']]);
    expect(index.stale({ type: 'SCENARIO_STATUS', payload: { scenarioId: 1, scenarioName: 's', status: 'RUNNING' } })).toContainEqual(['sample']);
  });

  it('builds its routes, and a route below another area’s (management) by that route’s id', () => {
    const routes = buildRoutes(index);
    const own = findRoute(routes, (r) => r.path === 'ui/sample');
    expect(own?.children?.map((c) => c.path ?? 'index')).toEqual(['index', 'list', 'later']);
    const management = findRoute(routes, (r) => r.id === 'management');
    expect(management?.children?.map((c) => c.path ?? 'index')).toContain('sample-extra');
  });

  describe('its pages', () => {
    let root: Root;
    let host: HTMLElement;
    const mount = async (at: string) => {
      const children = buildRoutes(index)[0].children;
      const router = createMemoryRouter(
        [{ path: '/', element: (<><div id={PAGE_TITLE_SLOT} /><Outlet /></>), children }],
        { initialEntries: [at] },
      );
      host = document.createElement('div');
      document.body.append(host);
      root = createRoot(host);
      await act(async () => root.render(<RouterProvider router={router} />));
      // The lazy screen loads when it loads: wait for it (within the test's own limit), not for a count of ticks.
      const end = Date.now() + 8000;
      while (!host.querySelector('[data-screen^="sample"]') && Date.now() < end) await act(() => new Promise((r) => setTimeout(r, 10)));
      return router;
    };
    beforeEach(() => void i18n.changeLanguage('ru'));
    afterEach(async () => {
      await act(async () => root.unmount());
      host.remove();
    });

    it('loads its page when first shown, its texts in the current language', async () => {
      const router = await mount('/ui/sample');
      expect(router.state.location.pathname).toBe('/ui/sample/list');
      expect(host.querySelector('[data-screen="sample-list"]')?.textContent).toBe('Список образцовОбразцов: 3');
      await act(async () => void (await i18n.changeLanguage('en')));
      expect(host.querySelector('[data-screen="sample-list"]')?.textContent).toBe('Sample listSamples: 3');
    });

    it('shows the placeholder screen with its title where no page is built yet', async () => {
      await mount('/ui/sample/later');
      expect(host.querySelector('[data-screen="sample-later"]')).not.toBeNull();
      expect(host.querySelector(`#${PAGE_TITLE_SLOT}`)?.textContent).toBe('Образец позже');
    });
  });
});

describe('the list of areas', () => {
  const base = { id: 'sample', texts: sample.texts, keys: sample.keys, permission: null } as const;

  it('is refused when it breaks a rule of the frame', () => {
    expect(() => indexAreas([...LIST, sample])).toThrow('page area "sample" is listed twice');
    expect(() => indexAreas([defineArea({ ...base, id: 'other' })])).toThrow('page area "other" has the texts of "sample"');
    const otherTexts = defineTexts('other', { a: 'а' }, { a: 'a' });
    expect(() => indexAreas([defineArea({ ...base, id: 'other', texts: otherTexts })])).toThrow('its keys start with ["sample"], not ["other"]');
    const below = defineArea({ ...base, routes: [{ path: 'x', parent: 'nowhere', screen: 'x' }] });
    expect(() => buildRoutes(indexAreas([below]))).toThrow('page area "sample" puts a route below "nowhere", which no listed area has');
    const twice = defineArea({ ...base, routes: [{ path: 'x', id: 'management', screen: 'x' }] });
    expect(() => indexAreas([...AREAS, twice])).toThrow('route id "management" is used twice');
    const offering = defineArea({ ...base, offers: { requestSendDrawer: () => import('../apiClient/SendRequestDrawer') } });
    expect(() => indexAreas([...AREAS, offering])).toThrow('"requestSendDrawer" is offered by two areas: apiClient, sample');
  });

  it('hands out what an area offers by its name, and nothing for a name nobody offers', () => {
    expect(indexAreas(AREAS).offer('requestSendDrawer')).toBe(AREAS.find((a) => a.id === 'apiClient')!.offers!.requestSendDrawer);
    expect(indexAreas(AREAS.filter((a) => a.id !== 'apiClient')).offer('requestSendDrawer')).toBeUndefined();
  });

  it('checks text keys at compile time', () => {
    const ru = { a: 'а', b: { c: 'в' } };
    // @ts-expect-error the English table lacks a key
    const lacking: Translation<typeof ru> = { a: 'a', b: {} };
    // @ts-expect-error the English table has a key the Russian one lacks
    defineTexts('check', ru, { a: 'a', b: { c: 'c' }, d: 'd' });
    // @ts-expect-error a menu label that is no key of the area's texts
    defineArea({ ...base, id: 'sample', menu: { to: '/', icon: () => null, label: 'pages.none' } });
    // @ts-expect-error a permission that does not exist
    defineArea({ ...base, id: 'sample', permission: 'canFly' });
    expect(lacking.a).toBe('a');
  });

  it('is the folders of src that hold a manifest, each folder once', () => {
    const isArea = (f: string) => {
      const manifest = join(SRC, f, 'manifest.ts');
      return statSync(join(SRC, f)).isDirectory() && readdirSync(join(SRC, f)).includes('manifest.ts') && /export default defineArea\(/.test(readFileSync(manifest, 'utf8'));
    };
    const folders = readdirSync(SRC).filter(isArea);
    expect([...folders].sort()).toEqual(AREAS.map((a) => a.id).sort());
  });

  it('has no area whose files reach into another area’s folder but its public file, nor a frame file that reaches into an area', () => {
    const areaOf = (file: string) => {
      const top = relative(SRC, file).split(sep)[0];
      return AREAS.some((a) => a.id === top) ? top : undefined;
    };
    const files = (dir: string): string[] =>
      readdirSync(dir).flatMap((f) => {
        const p = join(dir, f);
        if (statSync(p).isDirectory()) return p.endsWith(`${sep}gen`) ? [] : files(p);
        return /\.tsx?$/.test(f) ? [p] : [];
      });
    const wrong: string[] = [];
    for (const file of files(SRC)) {
      if (file === join(SRC, 'areas.ts') || file.endsWith('.test.ts') || file.endsWith('.test.tsx')) continue;
      const from = areaOf(file);
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(/(?:from\s+|import\()\s*'(\.[^']*)'/g)) {
        const target = areaOf(resolve(dirname(file), m[1]));
        const fromFrame = from === undefined && relative(SRC, file) !== join('frame', 'Root.tsx');
        const isPublic = target !== undefined && resolve(dirname(file), m[1]) === join(SRC, target, 'paths');
        if (target && target !== from && (!from || !isPublic)) wrong.push(`${relative(SRC, file)} → ${m[1]}`);
        if (fromFrame && resolve(dirname(file), m[1]) === join(SRC, 'areas')) wrong.push(`${relative(SRC, file)} → ${m[1]}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});

describe('broker families', () => {
  const index = indexAreas(AREAS);

  it('each family has its area, and a broker’s page address falls under its family route', () => {
    const routes = buildRoutes(index);
    const area = findRoute(routes, (r) => r.id === BROKER_AREA_ROUTE);
    for (const type of ['KAFKA', 'ARTEMIS', 'RABBITMQ', 'REDIS', 'NATS', 'ETCD', 'TARANTOOL']) {
      const family = index.family(type)!;
      expect(family.family.type).toBe(type);
      const path = `${type.toLowerCase()}/:${family.family.param}`;
      expect(area?.children?.some((c) => c.path === path)).toBe(true);
      expect(index.brokerLink(type, 'a b')).toBe(`/ui/brokers/${type.toLowerCase()}/a%20b`);
    }
    expect(index.family('KSQLDB')).toBeUndefined();
    expect(index.brokerLink('KSQLDB', 'a b')).toBe('/ui/brokers/kafka/a%20b');
    expect(index.brokerLink('MQTT', 'a b')).toBe('/ui/brokers');
  });

  it('a sidebar menu keeps the entries the user may see and drops an emptied sub-menu', () => {
    const kafka = index.family('KAFKA')!.family.menu;
    const name = (m: { path?: string; key?: string }) => m.path ?? m.key;
    expect(visibleMenu(kafka, () => true).map(name)).toEqual(['brokers', 'all-topics', 'consumer-groups', 'components']);
    expect(visibleMenu(kafka, (p) => !/KafkaBroker$/.test(p)).map(name)).toEqual(['brokers', 'all-topics', 'consumer-groups']);
    expect(menuPages(kafka).map(name)).toContain('schema-registry');
  });

  it('the built pages of a family are its menu’s pages or lie below one of them', () => {
    for (const area of index.areas) {
      const paths = area.family ? menuPages(area.family.menu).map((m) => m.path) : [];
      for (const p of area.family?.pages ?? []) expect(paths).toContain(p.path.split('/')[0]);
    }
  });
});
