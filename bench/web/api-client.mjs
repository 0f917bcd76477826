// See bench/web/run. The API client's main screens in the built pages
// (ZEVU_WEB_DIST, default apps/zevu-desktop/web/dist), each opened
// `openings` times by the click a user makes, timed in the page from the
// click to the second animation frame after its content is there; beside
// the reference measured in the same run: the click on "Новый запрос"
// showing its small menu. The backend runs on loopback with a fresh store
// holding one collection, a folder of 20 requests and a saved response;
// the folder of 5,000 requests is opened too (DOM rows counted).
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { launchBrowser, startBackend, startPageServer } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

async function seed(backend) {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const c = (await backend.call('POST', '/core/api/collections', { name: 'Bench' })).body;
  const f = (await backend.call('POST', `/core/api/folders/${c.id}`)).body;
  const big = (await backend.call('POST', `/core/api/folders/${c.id}`)).body;
  await backend.call('PUT', `/core/api/folders/${c.id}/${big.id}/rename/Big`);
  let first = null;
  for (let i = 0; i < 20; i++) {
    const r = await backend.call('POST', `/core/api/requests/${c.id}?parentId=${f.id}`, { type: 'REQUEST', protocol: 'HTTP', name: `R${i}`, method: 'POST', url: `http://127.0.0.1:9/items/${i}?a=1`, body: { type: 'RAW', content: '{"a":1}' } });
    first ??= r.body;
  }
  await backend.call('POST', `/core/api/${first.id}/response`, { protocol: 'HTTP', type: 'RESPONSE', name: 'R0(1)', request: { protocol: 'HTTP', url: first.url, method: 'POST' }, response: { protocol: 'HTTP', status: 200, duration: 3, size: 7, headers: { 'Content-Type': 'application/json' }, body: Buffer.from('{"ok":1}').toString('base64') } });
  const batch = [];
  for (let i = 0; i < 5000; i++) {
    batch.push(backend.call('POST', `/core/api/requests/${c.id}?parentId=${big.id}`, { type: 'REQUEST', protocol: 'HTTP', name: `Big ${String(i).padStart(4, '0')}`, method: 'GET', url: 'http://127.0.0.1:9/' }));
    if (batch.length === 16) await Promise.all(batch.splice(0));
  }
  await Promise.all(batch);
  return { collection: c, folder: f, big, first };
}

/** Clicks `click`, waits for `shown`; then `undo` (a click or Escape) until `gone`. */
async function openOnce(page, s) {
  return page.evaluate(async (s) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const el = document.querySelector(s.click);
    if (!el) throw new Error(`${s.id}: nothing to click (${s.click})`);
    const t0 = performance.now();
    el.click();
    for (;;) {
      if (document.querySelector(s.shown)) break;
      await frame();
      if (performance.now() - t0 > 60000) throw new Error(`${s.id} did not open`);
    }
    await frame();
    await frame();
    const t = performance.now() - t0;
    if (s.undo === 'escape') document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    else if (s.undo) document.querySelector(s.undo)?.click();
    const t1 = performance.now();
    while (s.gone && document.querySelector(s.gone)) {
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
  const data = await seed(backend);
  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/api-client`);
  const row = (kind, name) => `.zevu-tree-row[data-kind="${kind}"][data-name="${name}"]`;
  await page.locator(row('collection', 'Bench')).click();
  await page.locator(row('folder', 'New Folder')).click();
  await page.locator(row('request', 'R0')).locator('.zevu-tree-expander').click();
  await page.locator(row('response', 'R0(1)')).waitFor({ timeout: 30000 });
  await page.locator(row('request', 'R1')).dblclick();
  await page.locator('.zevu-http-panel[data-request]').waitFor({ timeout: 30000 });

  // Switching between two entities: each opening shows the other one.
  const SCREENS = [
    { id: 'reference', click: '.zevu-ws-new', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', undo: '.zevu-ws-new', gone: '.ant-dropdown:not(.ant-dropdown-hidden)' },
    { id: 'collection info', click: row('collection', 'Bench'), shown: '.zevu-info-panel h3', prepare: row('request', 'R1') },
    { id: 'HTTP request', click: row('request', 'R2'), shown: `.zevu-http-panel[data-request="${data.first.id + 2}"] .zevu-http-url input`, prepare: row('collection', 'Bench') },
    { id: 'saved response', click: row('response', 'R0(1)'), shown: '.zevu-http-summary [data-status="200"]', prepare: row('collection', 'Bench') },
    { id: 'headers tab', click: '.zevu-http-tabs [data-node-key="headers"] .ant-tabs-tab-btn', shown: '.zevu-http-tabs .ant-tabs-tabpane-active .zevu-http-headers', prepare: '.zevu-http-tabs [data-node-key="httpParams"] .ant-tabs-tab-btn', before: row('request', 'R3') },
    { id: 'body tab (editor)', click: '.zevu-http-tabs [data-node-key="body"] .ant-tabs-tab-btn', shown: '.zevu-http-tabs .ant-tabs-tabpane-active .zevu-http-body .monaco-editor .view-line', prepare: '.zevu-http-tabs [data-node-key="httpParams"] .ant-tabs-tab-btn' },
    { id: 'send menu', click: '.zevu-http-line .ant-space-compact .ant-btn[aria-label]', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', undo: '.zevu-http-line .ant-space-compact .ant-btn[aria-label]', gone: '.ant-dropdown:not(.ant-dropdown-hidden)' },
    { id: 'multi-send drawer', prepare: '.zevu-http-line .ant-space-compact .ant-btn[aria-label]', click: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', shown: '.zevu-multi-drawer .ant-drawer-body input', undo: '.zevu-multi-drawer .ant-drawer-close', gone: '.zevu-multi-drawer .ant-drawer-body' },
    { id: 'import dialog', click: '.zevu-collections-toolbar .ant-btn[aria-label="Импортировать коллекцию"]', shown: '.zevu-api-import .ant-upload', undo: '.zevu-api-import .ant-modal-footer .ant-btn:not(.ant-btn-primary)', gone: '.zevu-api-import' },
    { id: 'folder of 5000', click: `${row('folder', 'Big')} .zevu-tree-expander`, shown: row('request', 'Big 0000'), undo: `${row('folder', 'Big')} .zevu-tree-expander`, gone: row('request', 'Big 0000') },
  ];
  const results = {};
  let domRows = 0;
  for (const s of SCREENS) {
    if (s.before) await page.locator(s.before).click();
    const times = [];
    for (let i = 0; i < openings + 1; i++) {
      if (s.prepare) {
        await page.locator(s.prepare).first().click();
        await page.waitForTimeout(100);
      }
      const t = await openOnce(page, s);
      if (i > 0) times.push(t); // the first opening warms the page's caches of code
      if (s.id === 'folder of 5000' && i === 0) {
        await page.locator(`${row('folder', 'Big')} .zevu-tree-expander`).click();
        await page.locator(row('request', 'Big 0000')).waitFor();
        domRows = await page.locator('.zevu-tree [role="treeitem"]').count();
        const total = await page.locator('.zevu-tree').getAttribute('data-rows');
        console.log(`folder of 5000 requests: ${total} rows in the tree, ${domRows} of them in the DOM`);
        await page.locator(`${row('folder', 'Big')} .zevu-tree-expander`).click();
        await page.locator(row('request', 'Big 0000')).waitFor({ state: 'detached' });
      }
    }
    times.sort((a, b) => a - b);
    results[s.id] = { median: quantile(times, 0.5), p95: quantile(times, 0.95) };
  }
  const ref = results.reference;
  console.log(`API client opening times over ${openings} openings each (ms), chromium, backend on loopback`);
  console.log('screen               median     p95   median/reference');
  for (const [id, r] of Object.entries(results)) {
    console.log(`${id.padEnd(18)} ${r.median.toFixed(1).padStart(8)} ${r.p95.toFixed(1).padStart(8)}   ${(r.median / ref.median).toFixed(2)}x`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
}
