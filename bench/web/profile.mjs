// See bench/web/run. Opening times of the action history pages, the profile
// page and the feedback dialog: the built pages against the backend on
// loopback with a real redis-server, whose broker changes give the audit
// records. The time runs in the page from the click that opens a screen (a
// user menu entry, the management tab) to the second animation frame after
// its content is there. Each round leaves for the broker list first, so the
// screen's reads start afresh; the first round loads the screens' code and
// is not counted. The reference is the bell's pop-over, which shows what the
// page already holds.
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { dist, launchBrowser, startBackend, startPageServer, startPeers, waitFor } = await import(join(webDir, 'tests/browser/harness.mjs'));
const openings = Number(process.argv[2] ?? 20);

if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

const MENU_ITEM = (text) => `//li[contains(@class,"ant-dropdown-menu-item")][normalize-space()="${text}"]`;

const SCREENS = [
  { id: 'reference', note: '   (the bell\'s pop-over: reads nothing)', click: 'button.zevu-bell', shown: '.zevu-bell-panel .zevu-bell-row' },
  { id: 'recent actions', menu: 'Действия', shown: '[data-screen="actions"] .zevu-actions-table tbody tr.ant-table-row' },
  { id: 'all actions', from: '/ui/management/brokers-list', tab: true, shown: '[data-screen="management-all-users-actions"] .zevu-actions-table tbody tr.ant-table-row' },
  { id: 'profile', menu: 'Профиль', shown: '[data-screen="profile"] .zevu-profile-name' },
  { id: 'feedback', menu: 'Обратная связь', shown: '.zevu-feedback .zevu-feedback-rates' },
];

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

// Times a click (given as a CSS selector or an XPath of a menu entry) until `shown` is drawn.
async function opening(page, click, shown) {
  const xpath = click.startsWith('//');
  await (xpath ? page.locator(`xpath=${click}`) : page.locator(click)).first().waitFor({ timeout: 60000 });
  return page.evaluate(
    async ({ click, shown, xpath }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const target = xpath ? document.evaluate(click, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue : document.querySelector(click);
      const t0 = performance.now();
      target.click();
      while (!document.querySelector(shown)) {
        await frame();
        if (performance.now() - t0 > 60000) throw new Error(`${shown} did not show`);
      }
      await frame();
      await frame();
      return performance.now() - t0;
    },
    { click, shown, xpath },
  );
}

async function toBrokers(page) {
  await page.locator('[data-menu="/ui/brokers"]').click();
  await page.locator('.zevu-broker-choose').waitFor({ timeout: 60000 });
}

async function round(page) {
  const times = {};
  for (const s of SCREENS) {
    await toBrokers(page);
    if (s.menu) {
      await page.locator('.zevu-user-menu').click();
      times[s.id] = await opening(page, MENU_ITEM(s.menu), s.shown);
      if (s.id === 'feedback') {
        // Closed again, so the next opening draws it afresh.
        await page.locator('.zevu-feedback .ant-modal-footer button').first().click();
        await page.locator('.zevu-feedback').waitFor({ state: 'hidden', timeout: 60000 });
      }
    } else if (s.tab) {
      await page.locator('[data-menu="/ui/management"]').click();
      await page.locator('.zevu-management-tabs').waitFor({ timeout: 60000 });
      times[s.id] = await opening(page, '[data-guide-id="management-actions-tab"]', s.shown);
    } else {
      times[s.id] = await opening(page, s.click, s.shown);
      await page.keyboard.press('Escape');
    }
  }
  return times;
}

const [peers, backend] = await Promise.all([startPeers(['redis']), startBackend({ STATISTIC_INTERVAL: '3s' })]);
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  for (let i = 0; i < 5; i++) {
    const made = await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: `bench-redis-${i}`, url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
    await backend.call('PUT', `/core/brokers/management/disable/${made.body.id}`);
    await backend.call('PUT', `/core/brokers/management/enable/${made.body.id}`);
  }
  await waitFor('the status notifications', async () => ((await backend.call('GET', '/core/notifications/unread')).body ?? []).length >= 1, 60000);
  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers`);
  await round(page); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page))) all[id].push(t);
  console.log(`Actions, profile and feedback: opening times over ${openings} openings each (ms), chromium, backend and redis-server on loopback`);
  console.log('screen          median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(14)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${s.note ?? ''}`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
