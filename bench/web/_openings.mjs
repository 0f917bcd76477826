// What the opening-time scripts of bench/web share: the set-up (the built
// pages, the backend, the peers of the peer harness, the page server and
// chromium), the measuring loop and the printed summary. A script says what
// it measures: its screens (what is clicked, what shows the opened screen's
// content is there), what it puts into the backend and the peers, where the
// page starts and, where one round is not a plain walk over its screens, its
// own round.
//
// Each opening is timed in the page from the click to the second animation
// frame after its content is there (so it has been drawn). The first round
// loads the screens' code and is not counted; then `openings` rounds are.
// The summary gives each screen's median and p95 and the median's ratio to
// that of the screen "reference", measured in the same rounds.
// BENCH_DEBUG=1 prints what each opening fetched and when.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
export const harness = await import(join(webDir, 'tests/browser/harness.mjs'));
export const openings = Number(process.argv[2] ?? 20);

/** The goal for a screen's median opening time. */
const GOAL_MS = 200;

/** How long a step of the set-up or of a round may wait for what it waits for. */
const LIMIT = 60000;

export const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

/** Builds the pages unless ZEVU_WEB_DIST (or dist/) has them. */
export function ensureDist() {
  if (existsSync(join(harness.dist, 'index.html'))) return;
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

/**
 * Clicks `click` (a CSS selector, or an XPath starting with "//") in the page
 * and gives the time until `shown` is there and drawn. `{ route: path }`
 * instead of a click takes the router's own history step to `path` (what a
 * link inside the interface does).
 */
export async function opening(page, click, shown) {
  const route = typeof click === 'object' ? click.route : null;
  const xpath = !route && click.startsWith('//');
  if (!route) await page.locator(xpath ? `xpath=${click}` : click).first().waitFor({ timeout: LIMIT });
  return page.evaluate(
    async ({ click, shown, route, xpath, limit }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const target = route ? null : xpath ? document.evaluate(click, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue : document.querySelector(click);
      const t0 = performance.now();
      if (target) target.click();
      else {
        history.pushState({ idx: (history.state?.idx ?? 0) + 1, key: String(t0), usr: null }, '', route);
        dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
      }
      while (!document.querySelector(shown)) {
        await frame();
        if (performance.now() - t0 > limit) throw new Error(`${shown} did not show`);
      }
      await frame();
      await frame();
      const t = performance.now() - t0;
      // What the opening fetched, when (ms after the click) and for how long.
      if (window.__benchDebug) console.log(`${Math.round(t)} ms ${shown.slice(0, 40)}: ${JSON.stringify(performance.getEntriesByType('resource').filter((e) => e.startTime >= t0).map((e) => [e.name.replace(location.origin, '').slice(0, 80), Math.round(e.startTime - t0), Math.round(e.duration)]))}`);
      return t;
    },
    { click, shown, route, xpath, limit: LIMIT },
  );
}

/** The selector of a sidebar entry of the broker named `name`. */
export const entry = (name, path) => `.zevu-sidebar-item[data-broker="${name}"] .zevu-sidebar-entry[data-entry="${path}"]`;

/**
 * One round over the broker pages of the names of round `r`: each screen in
 * order. A screen is
 *   { id, click: (r) => selector, shown: selector, note?,
 *     open?: (r) => broker name   the sidebar item opened first (untimed) when its entry is not shown,
 *     before?: (r) => selector, ready?: selector   clicked first (untimed) and waited for,
 *     leave?: key                 pressed after the opening (once the focus is in `focusIn`),
 *                                 and the screen waited for to close }
 */
export async function walk(page, screens, r) {
  const times = {};
  for (const s of screens) {
    const click = s.click(r);
    if (s.open && (await page.locator(click).count()) === 0) await page.locator(`.zevu-sidebar-item[data-broker="${s.open(r)}"] .zevu-sidebar-item-head`).click();
    if (s.before) {
      await page.locator(s.before(r)).click();
      await page.locator(s.ready).first().waitFor({ timeout: LIMIT });
    }
    times[s.id] = await opening(page, click, s.shown);
    if (s.leave) {
      // The key goes where the focus is: into the dialog or menu once it has taken it.
      if (s.focusIn) await page.waitForFunction((sel) => !!document.activeElement?.closest(sel), s.focusIn, { timeout: LIMIT });
      await page.keyboard.press(s.leave);
      await page.locator(s.shown).first().waitFor({ state: 'hidden', timeout: LIMIT });
    }
  }
  return times;
}

/** Leaves for the broker list, so that the next screen opened reads afresh. */
export async function toBrokers(page) {
  await page.locator('[data-menu="/ui/brokers"]').click();
  await page.locator('.zevu-broker-choose').waitFor({ timeout: LIMIT });
}

/**
 * The settings of the pages shown over redis-server brokers (the peer
 * harness's), whose status changes the backend reports every 3 s: the page
 * starts on the broker list.
 */
export const overRedis = {
  setting: 'backend and redis-server on loopback',
  width: 14,
  peers: ['redis'],
  backendEnv: { STATISTIC_INTERVAL: '3s' },
  start: (page, { origin }) => page.goto(`${origin}/ui/brokers`),
};

/**
 * The names a broker is registered under, one more than there are openings:
 * each round walks one of them, so every opened screen reads its data afresh
 * while the page's code is warm; the last name is the uncounted first round's.
 */
export const names = () => Array.from({ length: openings + 1 }, (_, r) => r);

/** Prints the figures: a line saying what was measured, then a screen a line. */
export function summary({ title, setting, width = 12 }, screens, all) {
  console.log(`${title}: opening times over ${openings} openings each (ms), chromium, ${setting}`);
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}; goal: a median of at most ${GOAL_MS} ms where the backend answers from memory or one peer call`);
  console.log(`${'screen'.padEnd(width + 4)}median     p95   median/reference`);
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of screens) {
    const times = [...all[s.id]].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    const goal = s.id !== 'reference' && median > GOAL_MS ? `  over ${GOAL_MS} ms` : '';
    console.log(`${s.id.padEnd(width)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${goal}${s.note ?? ''}`);
  }
}

/**
 * Runs one script's measurement:
 *   peers        the peer harness's servers to start (none: no harness)
 *   backendEnv   settings of the backend; pageServer: options of the page server
 *   setUp(ctx)   fills the backend and the peers before the page opens;
 *                ctx: { peers, backend, origin, browser, call(method, path, body) }
 *   start(page, ctx)   where the page starts, awaited until it is drawn
 *   screens      what the summary lists (with `walk`: what a round opens)
 *   round(page, r)     one round, giving { id: ms }; default: walk(page, screens, r)
 *   after(page, ctx)   more figures of the script's own, after the summary
 *   title, setting, width   the summary's first line and its column width
 */
export async function measureOpenings(o) {
  ensureDist();
  const { launchBrowser, startBackend, startPageServer, startPeers } = harness;
  const [peers, backend] = await Promise.all([o.peers?.length ? startPeers(o.peers) : null, startBackend(o.backendEnv ?? {})]);
  const server = await startPageServer(backend.port, [], undefined, new Map(), o.pageServer ?? {});
  const browser = await launchBrowser();
  const call = async (method, path, body) => {
    const r = await backend.call(method, path, body);
    if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body;
  };
  const ctx = { peers, backend, origin: `http://127.0.0.1:${server.address().port}`, browser, call };
  try {
    await call('PUT', '/core/user/settings', { lang: 'RU' });
    await o.setUp?.(ctx);
    const page = await browser.context.newPage();
    if (process.env.BENCH_DEBUG) {
      await page.addInitScript(() => (window.__benchDebug = true));
      page.on('console', (m) => console.log('page:', m.text()));
    }
    await o.start(page, ctx);
    const round = o.round ?? ((page, r) => walk(page, o.screens, r));
    await round(page, openings); // loads the screens' code: not counted
    const all = Object.fromEntries(o.screens.map((s) => [s.id, []]));
    for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page, r))) all[id].push(t);
    summary(o, o.screens, all);
    await o.after?.(page, ctx);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers?.close();
  }
}

/** Registers a broker (POST /core/brokers/management); it must come back enabled. */
export async function register(ctx, body) {
  const added = await ctx.backend.call('POST', '/core/brokers/management', body);
  if (added.status !== 200 || added.body?.enabled !== true) throw new Error(`${body.type} ${body.name} was not registered: ${JSON.stringify(added)}`);
  return added.body;
}
