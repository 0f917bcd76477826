// See bench/web/run. Opening times of the scenario section's screens: the
// built pages against the backend with its scenario engine on loopback. A
// few scenarios of a pause and a script have run, so the history, the
// monitoring charts and the versions have rows; thirty groups fill the tree.
// The time runs in the page from the click that opens a screen to the second
// animation frame after its content is there. Each round leaves for the
// broker list first, so the screens' reads start afresh; the first round
// loads the screens' code and is not counted. The reference is the dialog
// "Добавить группу", which reads nothing.
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { dist, launchBrowser, startBackend, startPageServer, waitFor } = await import(join(webDir, 'tests/browser/harness.mjs'));
const openings = Number(process.argv[2] ?? 20);

if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

const SCREENS = [
  { id: 'workspace', note: '   (the tree with "Все" open)' },
  { id: 'reference', note: '   ("Добавить группу": reads nothing)' },
  { id: 'monitoring', note: '   (charts, counters, table)' },
  { id: 'history', note: '   (from the scenario menu)' },
  { id: 'versions', note: '   (from the scenario menu)' },
];

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

async function opening(page, click, shown) {
  await page.locator(click).first().waitFor({ timeout: 60000 });
  return page.evaluate(
    async ({ click, shown }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      document.querySelector(click).click();
      while (!shown.every((s) => document.querySelector(s))) {
        await frame();
        if (performance.now() - t0 > 60000) throw new Error(`${shown} did not show`);
      }
      await frame();
      await frame();
      return performance.now() - t0;
    },
    { click, shown: [shown].flat() },
  );
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const graph = {
  nodes: [
    { uuid: 'pause', type: 'TIMER', name: 'Пауза', properties: { type: 'TIMER', duration: 'PT1S' } },
    { uuid: 'script', type: 'SCRIPT', name: 'Скрипт', properties: { type: 'SCRIPT', script: 'execution.setVariable("done", true);' } },
  ],
  edges: [{ sourceRef: 'pause', targetRef: 'script' }],
};

const backend = await startBackend();
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  for (let g = 0; g < 30; g++) await call(backend, 'POST', `/core/scenarios/groups/${encodeURIComponent(`Группа ${g}`)}`);
  const ids = [];
  for (let i = 0; i < 5; i++) {
    const s = await call(backend, 'POST', `/core/scenarios/${encodeURIComponent(`Сценарий ${i}`)}?maxVersions=20`);
    await call(backend, 'PUT', '/core/scenarios', { id: s.id, name: `Сценарий ${i}`, schema: graph });
    ids.push(s.id);
  }
  for (let round = 0; round < 3; round++) {
    for (const id of ids) {
      await call(backend, 'POST', `/core/scenarios/runs/${id}`);
      await waitFor('the run to end', async () => (await call(backend, 'GET', `/core/scenarios/${id}`)).status === 'DONE', 60000);
    }
  }
  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/scenarios/list`);
  // "Все" opened once: the tree keeps it open for the page's life.
  await page.locator('.zevu-scn-node[data-name="Все"] .zevu-scn-expander').click();
  await page.locator('.zevu-scn-item').first().waitFor({ timeout: 60000 });
  await round(page); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page))) all[id].push(t);
  console.log(`Scenarios: opening times over ${openings} openings each (ms), chromium, backend with its scenario engine on loopback`);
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
}

async function toBrokers(page) {
  await page.locator('[data-menu="/ui/brokers"]').click();
  await page.locator('.zevu-broker-choose').waitFor({ timeout: 60000 });
}

async function scenarioMenu(page, entry) {
  const row = page.locator('.zevu-scn-item[data-name="Сценарий 0"]');
  await row.hover();
  await row.locator('.zevu-scn-more').click();
  await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: entry }).waitFor({ timeout: 60000 });
  return page.evaluate((text) => {
    const items = [...document.querySelectorAll('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item')];
    const at = items.findIndex((e) => e.textContent === text);
    items.forEach((e, i) => e.setAttribute('data-bench', i === at ? 'open' : ''));
    return at;
  }, entry);
}

// One round: the workspace from the broker list; "Добавить группу" there;
// the monitoring tab; the history and the versions from the scenario menu.
async function round(page) {
  const times = {};
  await toBrokers(page);
  times.workspace = await opening(page, 'a[data-menu="/ui/scenarios"]', '.zevu-scn-item[data-name="Сценарий 0"]');
  times.reference = await opening(page, 'button[aria-label="Добавить группу"]', '.zevu-scn-group-dialog .ant-modal-title');
  await page.locator('.zevu-scn-group-dialog').getByRole('button', { name: 'Отмена' }).click();
  await page.locator('.zevu-scn-group-dialog').waitFor({ state: 'hidden', timeout: 60000 });
  times.monitoring = await opening(page, '.zevu-scenarios-tabs [data-node-key="monitoring"] .ant-tabs-tab-btn', [
    '[data-chart="launches"] .recharts-bar-rectangle',
    '[data-counter="total"] .zevu-run-counter-value',
    '.zevu-monitoring-table tbody tr.ant-table-row',
  ]);
  await toBrokers(page);
  await page.locator('a[data-menu="/ui/scenarios"]').click();
  await page.locator('.zevu-scn-item[data-name="Сценарий 0"]').waitFor({ timeout: 60000 });
  await scenarioMenu(page, 'История запуска');
  times.history = await opening(page, '[data-bench="open"]', '.zevu-history-table tbody tr.ant-table-row');
  await toBrokers(page);
  await page.locator('a[data-menu="/ui/scenarios"]').click();
  await page.locator('.zevu-scn-item[data-name="Сценарий 0"]').waitFor({ timeout: 60000 });
  await scenarioMenu(page, 'Версии');
  times.versions = await opening(page, '[data-bench="open"]', '.zevu-versions-table tbody tr.ant-table-row');
  return times;
}
