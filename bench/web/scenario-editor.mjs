// See bench/web/run. The scenario editor's screens in the built pages
// (ZEVU_WEB_DIST, default apps/zevu-desktop/web/dist) against the backend on
// loopback with a fresh store, each opened `openings` times by what a user
// does, timed in the page from the action to the second animation frame
// after its content is there; beside the reference measured in the same
// run: the click on the palette's "Шлюзы" showing its small pop-up.
//   editor        the scenario's page entered inside the app (a scenario of
//                 30 steps, another one at each opening, so each is read)
//   drawers       an edge's "+" (script, with the code editor), a gateway
//                 edge's "ЕСЛИ", an error edge's "+", "Входные параметры",
//                 a sub-process's settings and a gateway's kind menu
// Then a graph of 500 steps and 600 connections: its loading, the auto
// layout, and panning the canvas (per mouse step, beside the same drag over
// an empty canvas).
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { launchBrowser, startBackend, startPageServer } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}
const stats = (times) => {
  const s = [...times].sort((a, b) => a - b);
  return { median: quantile(s, 0.5), p95: quantile(s, 0.95) };
};

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status >= 300) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const task = (uuid, x, y, extra = {}) => ({
  uuid, type: 'SCRIPT', name: `Шаг ${uuid}`, iterations: 1, position: { x, y },
  properties: { type: 'SCRIPT', hasErrorEvent: false, script: 'vars.a = 1' }, ...extra,
});

function withRefs(nodes, edges, more = {}) {
  for (const n of nodes) {
    n.sourceRefs = edges.filter((e) => e.targetRef === n.uuid).map((e) => e.id);
    n.targetRefs = edges.filter((e) => e.sourceRef === n.uuid).map((e) => e.id);
  }
  return { nodes, edges, boundaryEvents: [], errors: [], ...more };
}

/** 30 steps: a chain with a gateway, an error edge and a sub-process. */
function mediumGraph() {
  const nodes = [];
  const edges = [];
  for (let i = 0; i < 26; i++) nodes.push(task(`s${i}`, 40 + (i % 13) * 380, 40 + Math.floor(i / 13) * 300));
  nodes[0].properties.hasErrorEvent = true;
  for (let i = 0; i < 25; i++) edges.push({ id: `s${i}_s${i + 1}`, sourceRef: `s${i}`, targetRef: `s${i + 1}`, type: 'DEFAULT', script: { script: 'vars.b = 2', format: 'javascript' } });
  nodes.push({ uuid: 'g', type: 'EXCLUSIVE_GATEWAY', name: 'Исключающий шлюз', iterations: 1, position: { x: 40, y: 700 }, properties: null });
  nodes.push(task('a', 400, 640), task('b', 400, 800));
  edges.push({ id: 's25_g', sourceRef: 's25', targetRef: 'g', type: 'DEFAULT' });
  edges.push({ id: 'g_a', sourceRef: 'g', targetRef: 'a', type: 'GATEWAY', conditionExpression: '${x == 1}' });
  edges.push({ id: 'g_b', sourceRef: 'g', targetRef: 'b', type: 'GATEWAY' });
  edges.push({ id: 's0_a', sourceRef: 'boundary_ev_s0_a', targetRef: 'a', type: 'ERROR_BOUNDARY_EVENT' });
  nodes.push({ uuid: 'sp', type: 'SUB_PROCESS', name: 'Подпроцесс', iterations: 1, position: { x: 800, y: 640 }, properties: { type: 'SUB_PROCESS', hasErrorEvent: false }, dimension: { width: 400, height: 200 }, children: [], edges: [] });
  return withRefs(nodes, edges, { boundaryEvents: [{ id: 'boundary_ev_s0_a', name: 'boundary_ev_s0_a', attachedRef: 's0', targetRef: 's0_a', type: 'ERROR' }] });
}

/** 500 steps in a grid and 600 forward connections (a chain and 101 jumps of two). */
function largeGraph() {
  const nodes = [];
  const edges = [];
  for (let i = 0; i < 500; i++) nodes.push(task(`n${i}`, (i % 25) * 380, Math.floor(i / 25) * 200));
  for (let i = 0; i < 499; i++) edges.push({ id: `n${i}_n${i + 1}`, sourceRef: `n${i}`, targetRef: `n${i + 1}`, type: 'DEFAULT' });
  for (let i = 0; i < 101; i++) edges.push({ id: `n${i * 4}_n${i * 4 + 2}`, sourceRef: `n${i * 4}`, targetRef: `n${i * 4 + 2}`, type: 'DEFAULT' });
  return withRefs(nodes, edges);
}

async function addScenario(backend, name, schema, startVariables = []) {
  const s = await call(backend, 'POST', `/core/scenarios/${encodeURIComponent(name)}?maxVersions=99`);
  if (schema) await call(backend, 'PUT', '/core/scenarios', { id: s.id, name, startVariables, schema });
  return s.id;
}

/** Enters a path inside the app (as its links do) and waits until every drawn node is measured and shown. */
async function enter(page, path) {
  return page.evaluate(async (path) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const t0 = performance.now();
    const idx = (window.history.state?.idx ?? 0) + 1;
    window.history.pushState({ usr: null, key: `b${idx}`, idx }, '', path);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
    for (;;) {
      const nodes = [...document.querySelectorAll('.zevu-scenario-editor .react-flow__node')];
      if (nodes.length && nodes.every((n) => getComputedStyle(n).visibility === 'visible') && document.querySelector('.zevu-scenario-editor .react-flow__edge')) break;
      await frame();
      if (performance.now() - t0 > 120000) throw new Error(`${path} did not open`);
    }
    await frame();
    await frame();
    return performance.now() - t0;
  }, path);
}

/** Clicks `click`, waits for `shown`; then Escape (or `undo`) until `gone`. */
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
    if (s.undo) document.querySelector(s.undo)?.click();
    else document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    const t1 = performance.now();
    while (document.querySelector(s.gone)) {
      await frame();
      if (performance.now() - t1 > 60000) throw new Error(`${s.id} did not close`);
    }
    await new Promise((r) => setTimeout(r, 50));
    return t;
  }, s);
}

/** One drag of the canvas by 20 mouse steps of 15 px: milliseconds per step. */
async function panOnce(page) {
  const box = await page.locator('.zevu-scenario-editor .react-flow__pane').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  const t0 = Date.now();
  for (let i = 1; i <= 20; i++) {
    await page.mouse.move(x - i * 15, y - i * 5);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
  const t = (Date.now() - t0) / 20;
  await page.mouse.up();
  return t;
}

const backend = await startBackend();
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  const vars = Array.from({ length: 5 }, (_v, i) => ({ name: `var${i + 1}`, type: 'STRING', value: `v${i}` }));
  const ids = [];
  for (let i = 0; i <= openings + 1; i++) ids.push(await addScenario(backend, `Открытие ${i}`, mediumGraph(), vars));
  const large = await addScenario(backend, 'Большой', largeGraph());
  const empty = await addScenario(backend, 'Пустой', null);

  const page = await browser.context.newPage();
  page.on('dialog', (d) => void d.accept());
  await page.goto(`${origin}/ui/scenarios/list/${ids[0]}`);
  await page.locator('.react-flow__node[data-id="s0"]').waitFor({ timeout: 60000 });

  const results = {};
  const SCREENS = [
    { id: 'reference', click: '.zevu-palette-group', shown: '.zevu-palette-gateways:not(.ant-popover-hidden) .zevu-palette-item', undo: '.zevu-palette-group', gone: '.zevu-palette-gateways:not(.ant-popover-hidden)' },
    { id: 'script edge drawer', click: '.zevu-edge-plus[data-edge="s0_s1"]', shown: '.zevu-script-drawer .monaco-editor .view-line', undo: '.ant-drawer-open .ant-drawer-close', gone: '.zevu-script-drawer .ant-drawer-content' },
    { id: 'gateway edge drawer', click: '.zevu-edge-if[data-edge="g_a"]', shown: '.zevu-gateway-drawer textarea', undo: '.ant-drawer-open .ant-drawer-close', gone: '.zevu-gateway-drawer .ant-drawer-content' },
    { id: 'error edge drawer', click: '.zevu-edge-plus[data-edge="s0_a"]', shown: '.zevu-error-drawer .ant-select', undo: '.ant-drawer-open .ant-drawer-close', gone: '.zevu-error-drawer .ant-drawer-content' },
    { id: 'start variables', click: '.zevu-start-variables-open', shown: '.zevu-start-variables-drawer .zevu-variable input', undo: '.ant-drawer-open .ant-drawer-close', gone: '.zevu-start-variables-drawer .ant-drawer-content' },
    { id: 'sub-process settings', click: '.react-flow__node[data-id="sp"] .zevu-group-settings', shown: '.zevu-group-settings-drawer .ant-switch', undo: '.ant-drawer-open .ant-drawer-close', gone: '.zevu-group-settings-drawer .ant-drawer-content' },
    { id: 'gateway kind menu', click: '.react-flow__node[data-id="g"] .zevu-gateway-sign', shown: '.zevu-gateway-menu:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', undo: '.react-flow__node[data-id="g"] .zevu-gateway-sign', gone: '.zevu-gateway-menu:not(.ant-dropdown-hidden)' },
  ];
  for (const s of SCREENS) {
    const times = [];
    for (let i = 0; i <= openings; i++) {
      const t = await openOnce(page, s);
      if (i > 0) times.push(t); // the first opening warms the page's caches of code
    }
    results[s.id] = stats(times);
  }

  // The editor entered from the scenario list's address, another scenario each time.
  const editorTimes = [];
  for (let i = 1; i <= openings + 1; i++) {
    await page.evaluate(() => {
      window.history.pushState({ usr: null, key: 'list', idx: (window.history.state?.idx ?? 0) + 1 }, '', '/ui/scenarios/list');
      window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
    });
    await page.locator('.zevu-scenario-editor').waitFor({ state: 'detached', timeout: 60000 });
    const t = await enter(page, `/ui/scenarios/list/${ids[i]}`);
    if (i > 1) editorTimes.push(t);
  }
  results.editor = stats(editorTimes);

  // 500 steps and 600 connections.
  await page.evaluate(() => {
    window.history.pushState({ usr: null, key: 'list2', idx: (window.history.state?.idx ?? 0) + 1 }, '', '/ui/scenarios/list');
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  });
  await page.locator('.zevu-scenario-editor').waitFor({ state: 'detached', timeout: 60000 });
  const loadLarge = await enter(page, `/ui/scenarios/list/${large}`);
  const drawn = await page.locator('.react-flow__node').count();
  const layoutLarge = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const viewport = document.querySelector('.react-flow__viewport');
    const before = viewport.style.transform;
    const node = document.querySelector('.react-flow__node');
    const place = node.style.transform;
    const t0 = performance.now();
    document.querySelector('.zevu-auto-layout').click();
    while (viewport.style.transform === before && node.isConnected && node.style.transform === place) {
      await frame();
      if (performance.now() - t0 > 120000) throw new Error('the layout did not end');
    }
    await frame();
    await frame();
    return performance.now() - t0;
  });
  const laidOut = await page.locator('.react-flow__node').count();
  const panLarge = [];
  for (let i = 0; i < openings; i++) panLarge.push(await panOnce(page));
  await page.goto(`${origin}/ui/scenarios/list/${empty}`);
  await page.locator('.zevu-canvas-empty').waitFor({ timeout: 60000 });
  const panEmpty = [];
  for (let i = 0; i < openings; i++) panEmpty.push(await panOnce(page));

  const ref = results.reference;
  console.log(`scenario editor: opening times over ${openings} openings each (ms), chromium, backend on loopback`);
  console.log('screen                     median     p95   median/reference');
  for (const [id, r] of Object.entries(results)) {
    console.log(`${id.padEnd(24)} ${r.median.toFixed(1).padStart(8)} ${r.p95.toFixed(1).padStart(8)}   ${(r.median / ref.median).toFixed(2)}x`);
  }
  const pl = stats(panLarge);
  const pe = stats(panEmpty);
  console.log(`500 steps, 600 connections: loaded and drawn in ${loadLarge.toFixed(0)} ms (${drawn} of 500 nodes in the DOM: those in view), laid out and fitted in ${layoutLarge.toFixed(0)} ms (${laidOut} nodes in view after)`);
  console.log(`panning, per 15 px mouse step: 500 steps median ${pl.median.toFixed(1)} ms, p95 ${pl.p95.toFixed(1)} ms; empty canvas median ${pe.median.toFixed(1)} ms, p95 ${pe.p95.toFixed(1)} ms`);
} finally {
  await browser.close();
  server.close();
  await backend.stop();
}
