// See bench/web/run. The send form's and the templates' screens of the
// test-only page (tests/pages/templates.html?view=bench), each opened and
// closed `openings` times, against the backend on loopback with the peer
// harness's real servers behind it: the send drawer of each variant (Kafka
// and NATS read the broker on every opening: the query cache is emptied
// before each), the "Шаблоны" tab with its list of 50 templates, the same
// tab entered with a template chosen (its editors drawn), and the name and
// chooser dialogs. The time is measured in the page, from the click to the
// second animation frame after the screen's content is there; the
// reference is the same click showing one line of text.
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const { buildTestPages } = await import(join(webDir, 'tests/browser/pages.mjs'));
const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { launchBrowser, startBackend, startPageServer, startPeers } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);

const FORM = '.zevu-send-drawer .zevu-send-form .monaco-editor .view-line';
// Page: its target, the screens measured on it.
const RUNS = [
  { variant: 'kafka-topic', broker: 'k1', name: 'orders', screens: ['reference', 'send', 'tab', 'name', 'chooser'] },
  { variant: 'kafka-topic', broker: 'k1', name: 'orders', editor: true, screens: ['tab-editor'] },
  { variant: 'rabbitmq-queue', broker: 'r1', name: 'jobs', screens: ['send'] },
  { variant: 'rabbitmq-exchange', broker: 'r1', name: 'amq.direct', screens: ['send'] },
  { variant: 'nats-stream', broker: 'n1', name: 'events', screens: ['send'] },
  { variant: 'redis-group', broker: 'rd1', name: 'g1', parent: 'stream_orders', screens: ['send'] },
  { variant: 'artemis-queue', broker: 'a1', name: 'orders', parent: 'orders', screens: ['send'] },
];
const SCREENS = {
  reference: { button: 'reference', shown: '.bench-content', gone: '.bench-content' },
  send: { button: 'send', shown: FORM, gone: '.zevu-send-drawer .ant-drawer-content', close: true, forget: true },
  tab: { button: 'tab', shown: '.zevu-templates-tab .zevu-template-item', gone: '.zevu-templates-tab', forget: true },
  'tab-editor': { button: 'tab', shown: '.zevu-template-editor .monaco-editor .view-line', gone: '.zevu-templates-tab', forget: true },
  name: { button: 'name', shown: '.zevu-template-name-dialog input', gone: '.zevu-template-name-dialog', close: true },
  chooser: { button: 'chooser', shown: '.zevu-template-chooser .zevu-template-item', gone: '.zevu-template-chooser', close: true, forget: true },
};

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function openOnce(page, s) {
  return page.evaluate(async (s) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    if (s.forget) window.__bench.forget();
    const button = document.getElementById(`open-${s.button}`);
    const t0 = performance.now();
    button.click();
    for (;;) {
      if (document.querySelector(s.shown)) break;
      await frame();
      if (performance.now() - t0 > 60000) throw new Error(`${s.button} did not open`);
    }
    await frame();
    await frame();
    const t = performance.now() - t0;
    if (s.close) document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    if (s.close) document.querySelector('.ant-drawer-open .ant-drawer-close, .ant-modal-wrap:not([style*="none"]) .ant-modal-close')?.click();
    else button.click();
    const t1 = performance.now();
    for (;;) {
      const el = document.querySelector(s.gone);
      if (!el || el.closest('[style*="display: none"]')) break;
      await frame();
      if (performance.now() - t1 > 60000) throw new Error(`${s.button} did not close`);
    }
    await new Promise((r) => setTimeout(r, 50));
    return t;
  }, s);
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status >= 300) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const [peers, backend] = await Promise.all([startPeers(['kafka-mock', 'rabbitmq', 'nats', 'redis', 'jolokia']), startBackend()]);
let server;
let browser;
try {
  await call(backend, 'POST', '/core/brokers/management', { type: 'KAFKA', name: 'k1', bootstrapServers: peers['kafka-mock'].bootstrap });
  await call(backend, 'POST', '/core/brokers/management', {
    type: 'RABBITMQ', name: 'r1', host: peers.rabbitmq.host, port: Number(peers.rabbitmq.port), vhost: '/', managementPluginUrl: peers.rabbitmq.management,
    username: peers.rabbitmq.user, password: peers.rabbitmq.password,
  });
  await call(backend, 'POST', '/core/brokers/management', { type: 'NATS', name: 'n1', url: peers.nats.url });
  await call(backend, 'POST', '/core/brokers/management', { type: 'REDIS', name: 'rd1', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
  await call(backend, 'POST', '/core/brokers/management', { type: 'ARTEMIS', name: 'a1', url: peers.jolokia.url, username: peers.jolokia.user, password: peers.jolokia.password });
  const k = spawnSync('kcat', ['-b', peers['kafka-mock'].bootstrap, '-L', '-t', 'orders'], { encoding: 'utf8', timeout: 30000 });
  if (k.status !== 0) throw new Error(`kcat (needed to make the Kafka topic): ${k.error?.message ?? k.stderr}`);
  await call(backend, 'POST', '/core/nats/streams/n1', { name: 'events', config: { subjects: ['events.a', 'events.b'] } });
  let first;
  for (let i = 0; i < 50; i++) {
    const h = await call(backend, 'POST', `/core/templates/k1/orders?brokerType=KAFKA&templateName=${encodeURIComponent(`template ${i + 1}`)}`, {
      type: 'KAFKA', key: `k${i}`, content: JSON.stringify({ id: i, name: '{{name}}', items: [1, 2, 3] }, null, 2), headers: { source: 'bench' },
    });
    first ??= h.id;
  }

  server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  const results = [];
  for (const run of RUNS) {
    const q = new URLSearchParams({ view: 'bench', variant: run.variant, broker: run.broker, name: run.name, ...(run.parent ? { parent: run.parent } : {}), ...(run.editor ? { templateId: String(first) } : {}) });
    await page.goto(`${origin}/tests/pages/templates.html?${q}`);
    await page.locator('#open-reference').waitFor({ timeout: 60000 });
    for (const id of run.screens) {
      const s = SCREENS[id];
      const times = [];
      await openOnce(page, s); // a first opening warms the page's caches of code
      for (let i = 0; i < openings; i++) times.push(await openOnce(page, s));
      times.sort((a, b) => a - b);
      results.push({ id: id === 'send' ? `send ${run.variant}` : id, median: quantile(times, 0.5), p95: quantile(times, 0.95) });
    }
  }
  const ref = results.find((r) => r.id === 'reference');
  console.log(`send form and templates: opening times over ${openings} openings each (ms), chromium, backend and brokers on loopback`);
  console.log('screen                       median     p95   median/reference');
  for (const r of results) console.log(`${r.id.padEnd(26)} ${r.median.toFixed(1).padStart(8)} ${r.p95.toFixed(1).padStart(8)}   ${(r.median / ref.median).toFixed(2)}x`);
} finally {
  await browser?.close();
  server?.close();
  await backend.stop();
  await peers.close();
  pages.cleanup();
}
