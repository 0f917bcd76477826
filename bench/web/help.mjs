// See bench/web/run. Opening times of the help area's screens: the built
// pages against the backend on loopback. "Вопросы и ответы" opens by the
// header's question-mark link from the dashboard; the not-found and the
// refusal page by the router's own history step (what a link inside the
// interface does), since nothing in the interface links to them. None of
// them reads the backend; the not-found page draws its animation from the
// asset set (read once, as for a user). The time runs in the page from the
// click to the second animation frame after the screen's content is there.
// The first round loads the screens' code and is not counted; the reference
// is the user menu opening (a small menu that reads nothing).
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { dist, launchBrowser, startBackend, startPageServer } = await import(join(webDir, 'tests/browser/harness.mjs'));
const openings = Number(process.argv[2] ?? 20);

if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

const home = { how: 'click', target: 'a[data-menu="/"]', shown: '[data-screen="dashboard"]' };
// Each: how it opens (a click, or a step of the router's history) and what shows it is drawn.
const SCREENS = [
  { id: 'faq', how: 'click', target: 'a.zevu-faq-link', shown: '[data-screen="faq"] .zevu-faq-half:nth-child(2) .ant-collapse-item:nth-child(27)' },
  { id: 'not-found', how: 'history', target: '/ui/no/such/page', shown: '.zevu-not-found-cat svg path' },
  { id: 'forbidden', how: 'history', target: '/ui/403', shown: '[data-screen="forbidden"] .zevu-refusal-title' },
  { id: 'reference', how: 'click', target: 'button.zevu-user-menu', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu' },
];

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

async function opening(page, { how, target, shown }) {
  if (how === 'click') await page.locator(target).first().waitFor({ timeout: 30000 });
  return page.evaluate(async ({ how, target, shown }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const t0 = performance.now();
    if (how === 'click') document.querySelector(target).click();
    else {
      history.pushState({ idx: (history.state?.idx ?? 0) + 1, key: String(t0), usr: null }, '', target);
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    }
    while (!document.querySelector(shown)) {
      await frame();
      if (performance.now() - t0 > 60000) throw new Error(`${shown} did not show`);
    }
    await frame();
    await frame();
    return performance.now() - t0;
  }, { how, target, shown });
}

async function round(page) {
  const times = {};
  for (const s of SCREENS) {
    await opening(page, home);
    await page.keyboard.press('Escape');
    times[s.id] = await opening(page, s);
  }
  return times;
}

const backend = await startBackend();
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const page = await browser.context.newPage();
  await page.goto(`${origin}/`);
  await page.locator('[data-screen="dashboard"]').waitFor({ timeout: 60000 });
  await round(page); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page))) all[id].push(t);
  console.log(`Help pages: opening times over ${openings} openings each (ms), chromium, backend on loopback`);
  console.log('screen          median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(12)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
}
