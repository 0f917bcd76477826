// See bench/web/run. The database connections page and the scenario steps'
// drawers, on the test-only page tests/pages/steps.html?view=bench, each
// opened and closed `openings` times against the backend on loopback (with
// PostgreSQL and redis-server of the peer harness behind the SQL step and
// a read of all messages): the connections page with 15 connections (its
// read forgotten before each opening, so the backend is asked each time),
// and the drawers of the steps: search rule, filter and result, SQL, script,
// REST bindings, REST request (the API client's editor), sub-scenario
// variables. The time is measured in the page, from the click to the second
// animation frame after the screen's content is there; the reference is the
// same click showing one line of text.
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { buildTestPages } = await import(join(webDir, 'tests/browser/pages.mjs'));
const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { launchBrowser, startBackend, startPageServer, startPeers } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);

const editor = (cls) => `.ant-drawer-open.${cls} .monaco-editor .view-line`;
const SCREENS = [
  { id: 'reference', button: '#open-reference', shown: '.bench-content', gone: '.bench-content' },
  { id: 'connections page', button: '#open-connections', shown: '.zevu-connection-tile', gone: '.zevu-connections', forget: true },
  { id: 'search rule drawer', button: 'section[data-node="listen"] .zevu-step-link-button', text: 'Редактировать правило поиска', shown: editor('zevu-step-drawer-rule'), drawer: true },
  { id: 'filter drawer', button: 'section[data-node="all"] .zevu-step-link-button', text: 'Фильтр и результат', shown: '.ant-drawer-open.zevu-step-drawer-filter #filter-resultProperty', drawer: true },
  { id: 'SQL drawer', button: 'section[data-node="sql"] .zevu-step-link-button', text: 'Редактировать запрос', shown: editor('zevu-step-drawer-sql'), drawer: true },
  { id: 'script drawer', button: 'section[data-node="script"] .zevu-step-link-button', text: 'Редактировать скрипт', shown: editor('zevu-step-drawer-script'), drawer: true },
  { id: 'REST bindings drawer', button: 'section[data-node="rest"] .zevu-step-link-button', text: 'Редактировать связи', shown: editor('zevu-step-drawer-rest-bindings'), drawer: true },
  { id: 'REST request drawer', button: 'section[data-node="rest"] .zevu-step-link-button', text: 'Редактировать запрос', shown: '.ant-drawer-open.zevu-step-drawer-request .zevu-http-url', drawer: true },
  { id: 'variables drawer', button: 'section[data-node="subsc"] .zevu-step-link-button', text: 'Редактировать переменные', shown: '.ant-drawer-open.zevu-step-drawer-variables [data-rows="sub-input"]', drawer: true },
];

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function openOnce(page, s) {
  return page.evaluate(async (s) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    if (s.forget) window.__bench.forget();
    const button = [...document.querySelectorAll(s.button)].find((b) => !s.text || b.textContent?.trim() === s.text);
    if (!button) throw new Error(`no opener for ${s.id}`);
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
    if (s.drawer) document.querySelector('.ant-drawer-open .ant-drawer-close')?.click();
    else button.click();
    const t1 = performance.now();
    for (;;) {
      const gone = s.drawer ? !document.querySelector('.ant-drawer-open') : !document.querySelector(s.gone);
      if (gone) break;
      await frame();
      if (performance.now() - t1 > 60000) throw new Error(`${s.id} did not close`);
    }
    return t;
  }, s);
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status >= 300) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const [peers, backend] = await Promise.all([startPeers(['postgres', 'redis']), startBackend()]);
let server;
let browser;
try {
  const pg = peers.postgres;
  let credential;
  for (let i = 0; i < 15; i++) {
    credential = await call(backend, 'POST', '/core/credentials/db', {
      name: `pg ${String(i + 1).padStart(2, '0')}`, properties: { url: `jdbc:postgresql://${pg.host}:${pg.port}/${pg.database}`, login: pg.user, password: pg.password },
    });
  }
  await call(backend, 'POST', '/core/brokers/management', { type: 'REDIS', name: 'rd1', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
  await call(backend, 'POST', '/core/templates/rd1/g1?brokerType=REDIS&templateName=t&parent=stream_orders', { type: 'REDIS', payload: 'p', headers: {} });
  const collection = await call(backend, 'POST', '/core/api/collections', { name: 'c1' });
  const request = await call(backend, 'POST', `/core/api/requests/${collection.id}`, {
    type: 'REQUEST', protocol: 'HTTP', name: 'shared', method: 'POST', url: 'http://127.0.0.1:9/x', headers: [], httpParams: [], params: [], body: { type: 'RAW', content: '{"a": 1}' }, authorization: { type: 'NO_AUTH' },
  });
  const sub = await call(backend, 'POST', '/core/scenarios/sub');
  const scenario = await call(backend, 'POST', '/core/scenarios/bench');
  const node = (uuid, type, properties, x) => ({ uuid, type, name: uuid, iterations: 1, position: { x, y: 0 }, properties: { type, hasErrorEvent: false, ...properties }, sourceRefs: [], targetRefs: [] });
  const selector = { brokerName: 'rd1', brokerType: 'REDIS', streamName: 'stream_orders', groupName: 'g1' };
  await call(backend, 'PUT', '/core/scenarios?force=true', {
    id: scenario.id, name: scenario.name, startVariables: [],
    schema: {
      nodes: [
        node('listen', 'READ_MESSAGE', { headerRegex: '.*', bindingRules: '{"a": "%{a}"}', queueSelector: selector }, 0),
        node('all', 'READ_ALL_MESSAGES', { queueSelector: selector, messageFilter: { brokerType: 'REDIS' }, resultProperty: 'rows', bindingRules: [{ enabled: true, sourcePath: 'a', propertyName: 'a' }] }, 1),
        node('sql', 'SEND_SQL', { connectionCredentialsId: credential.id, sql: 'SELECT 1', bindingRules: [], resultProperty: null }, 2),
        node('script', 'SCRIPT', { script: 'execution.setVariable("a", 1);' }, 3),
        node('rest', 'REST', { collectionId: collection.id, requestId: request.id, bindingRules: '{"data.id": "%{id}"}', headersBindingRules: [] }, 4),
        node('subsc', 'SUB_SCENARIO', { scenarioId: sub.id, inputVariables: { a: 'b' }, outputVariables: {} }, 5),
      ],
      edges: [], boundaryEvents: [], errors: [],
    },
  });

  server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.goto(`${origin}/tests/pages/steps.html?view=bench&scenario=${scenario.id}`);
  await page.locator('section[data-node="subsc"]').waitFor({ timeout: 60000 });
  // The cards' own reads (brokers, templated queues, the request list) are in before the first opening.
  await page.locator('section[data-node="rest"] .zevu-step-link-button:not([disabled])', { hasText: 'Редактировать запрос' }).waitFor({ timeout: 60000 });
  const results = [];
  for (const s of SCREENS) {
    const times = [];
    await openOnce(page, s); // a first opening warms the page's caches of code
    for (let i = 0; i < openings; i++) times.push(await openOnce(page, s));
    times.sort((a, b) => a - b);
    results.push({ id: s.id, median: quantile(times, 0.5), p95: quantile(times, 0.95) });
  }
  const ref = results.find((r) => r.id === 'reference');
  console.log(`connections page and step drawers: opening times over ${openings} openings each (ms), chromium, backend, PostgreSQL and Redis on loopback`);
  console.log('screen                       median     p95   median/reference');
  for (const r of results) console.log(`${r.id.padEnd(26)} ${r.median.toFixed(1).padStart(8)} ${r.p95.toFixed(1).padStart(8)}   ${(r.median / ref.median).toFixed(2)}x`);
} finally {
  await browser?.close();
  server?.close();
  await backend.stop();
  await peers.close();
  pages.cleanup();
}
