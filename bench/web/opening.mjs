// See bench/web/run. Each screen of the test-only page's bench view
// (tests/pages/editor.html?view=bench) is opened and closed `openings`
// times; the time is measured in the page, from the click to the second
// animation frame after the screen's content is there (so it has been
// drawn). The editor's first opening, which loads the engine, is given apart.
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { buildTestPages } = await import(join(webDir, 'tests/browser/pages.mjs'));
const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { launchBrowser, startBackend, startPageServer } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);

// Screen: its button, what shows it is drawn, what shows it has gone.
const SCREENS = [
  { id: 'reference', shown: '.bench-content', gone: '.bench-content' },
  { id: 'editor', shown: '.zevu-code-editor .monaco-editor .view-line', gone: '.zevu-code-editor' },
  { id: 'viewer', shown: '.zevu-payload-viewer .monaco-editor .view-line', gone: '.zevu-payload-viewer' }, // a 20 KB JSON payload
  { id: 'viewer-1mb', shown: '.zevu-payload-viewer .monaco-editor .view-line', gone: '.zevu-payload-viewer' },
  { id: 'params', shown: '.ant-drawer-open .zevu-params-row', gone: '.ant-drawer-open', close: true },
  { id: 'global', shown: '.ant-drawer-open .zevu-params-empty, .ant-drawer-open .zevu-params-row', gone: '.ant-drawer-open', close: true, forget: true },
  { id: 'value', shown: '.ant-drawer-open .ant-form-item input', gone: '.ant-drawer-open', close: true },
];

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function openOnce(page, s) {
  return page.evaluate(async (s) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    if (s.forget) window.__bench.forgetGlobal();
    const button = document.getElementById(`open-${s.id}`);
    const t0 = performance.now();
    button.click();
    for (;;) {
      if (document.querySelector(s.shown)) break;
      await frame();
      if (performance.now() - t0 > 60000) throw new Error(`${s.id} did not open`);
    }
    await frame();
    await frame();
    const t = performance.now() - t0;
    // close it again and wait until it has gone
    if (s.close) document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    if (s.close) document.querySelector('.ant-drawer-open .ant-drawer-close')?.click();
    else button.click();
    const t1 = performance.now();
    while (document.querySelector(s.gone)) {
      await frame();
      if (performance.now() - t1 > 60000) throw new Error(`${s.id} did not close`);
    }
    await new Promise((r) => setTimeout(r, 50));
    return t;
  }, s);
}

const backend = await startBackend();
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${origin}/tests/pages/editor.html?view=bench`);
  await page.locator('#open-reference').waitFor({ timeout: 60000 });
  const results = {};
  let editorCold = null;
  for (const s of SCREENS) {
    const times = [];
    if (s.id === 'editor') editorCold = await openOnce(page, s);
    else await openOnce(page, s); // a first opening warms the page's caches of code
    for (let i = 0; i < openings; i++) times.push(await openOnce(page, s));
    times.sort((a, b) => a - b);
    results[s.id] = { median: quantile(times, 0.5), p95: quantile(times, 0.95) };
  }
  const ref = results.reference;
  console.log(`opening times over ${openings} openings each (ms), chromium, backend on loopback`);
  console.log('screen          median     p95   median/reference');
  for (const [id, r] of Object.entries(results)) {
    console.log(`${id.padEnd(12)} ${r.median.toFixed(1).padStart(8)} ${r.p95.toFixed(1).padStart(8)}   ${(r.median / ref.median).toFixed(2)}x`);
  }
  console.log(`editor, first opening (loads the engine): ${editorCold.toFixed(1)} ms`);
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  pages.cleanup();
}
