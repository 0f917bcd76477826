// See bench/web/run. Opening times of the notifications page and the
// dashboard: the built pages against the backend on loopback with a real
// redis-server (its status changes give the notifications, its streams the
// favourites). The time runs in the page from the click that opens a screen
// to the second animation frame after its content is there. Each round
// leaves for the broker list first, so the screen's reads start afresh; the
// first round loads the screens' code and is not counted. The reference is
// the bell's pop-over, which shows what the page already holds.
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

const SCREENS = [
  { id: 'dashboard', click: 'a.zevu-logo', shown: '[data-screen="dashboard"] [data-broker="bench-redis-0"]' },
  { id: 'reference', note: '   (the bell\'s pop-over: reads nothing)', click: 'button.zevu-bell', shown: '.zevu-bell-panel .zevu-bell-row' },
  { id: 'notifications', click: '.zevu-bell-all', shown: '[data-screen="notifications"] .zevu-notifications-table tbody tr.ant-table-row' },
];

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

async function opening(page, click, shown) {
  await page.locator(click).first().waitFor({ timeout: 60000 });
  return page.evaluate(
    async ({ click, shown }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      document.querySelector(click).click();
      while (!document.querySelector(shown)) {
        await frame();
        if (performance.now() - t0 > 60000) throw new Error(`${shown} did not show`);
      }
      await frame();
      await frame();
      return performance.now() - t0;
    },
    { click, shown },
  );
}

const [peers, backend] = await Promise.all([startPeers(['redis']), startBackend({ STATISTIC_INTERVAL: '3s' })]);
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  for (let i = 0; i < 5; i++) {
    await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: `bench-redis-${i}`, url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
    await backend.call('POST', `/core/favorites?${new URLSearchParams({ type: 'STREAM', resourceName: `s${i}`, brokerName: `bench-redis-${i}`, brokerType: 'REDIS' })}`);
  }
  await waitFor('the status notifications', async () => ((await backend.call('GET', '/core/notifications/unread')).body ?? []).length >= 5, 60000);
  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers`);
  await round2(page); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round2(page))) all[id].push(t);
  console.log(`Notifications and dashboard: opening times over ${openings} openings each (ms), chromium, backend and redis-server on loopback`);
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

// One round: the dashboard from the broker list; the bell's pop-over; then
// "Показать все" in that pop-over opens the notifications page.
async function round2(page) {
  const times = {};
  await page.locator('[data-menu="/ui/brokers"]').click();
  await page.locator('.zevu-broker-choose').waitFor({ timeout: 60000 });
  times.dashboard = await opening(page, SCREENS[0].click, SCREENS[0].shown);
  await page.locator('[data-menu="/ui/brokers"]').click();
  await page.locator('.zevu-broker-choose').waitFor({ timeout: 60000 });
  times.reference = await opening(page, SCREENS[1].click, SCREENS[1].shown);
  times.notifications = await opening(page, SCREENS[2].click, SCREENS[2].shown);
  return times;
}
