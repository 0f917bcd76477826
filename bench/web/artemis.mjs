// See bench/web/run. Opening times of the ActiveMQ Artemis pages' main
// screens: the built pages against the backend on loopback and the Jolokia
// fake of the peer harness (Debian has no Artemis). As in rabbitmq.mjs, the
// fake is registered under one name more than there are openings and each
// round walks one of them, so every opened screen reads its data afresh
// while the page's code is warm; the time runs from the click to the second
// animation frame after the content is there. The first round (the last
// name) is not counted. The reference is "Добавить адрес", a form that
// reads nothing.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const harness = await import(join(webDir, 'tests/browser/harness.mjs'));
const { dist, launchBrowser, startBackend, startPageServer, startPeers } = harness;

const openings = Number(process.argv[2] ?? 20);
if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

const broker = (round) => `bench-artemis-${round}`;
const entry = (round, path) => `.zevu-sidebar-item[data-broker="${broker(round)}"] .zevu-sidebar-entry[data-entry="${path}"]`;
const ADDRESSES = '[data-screen="artemis-addresses"] .zevu-artemis-address-table tbody tr.ant-table-row';

const SCREENS = [
  { id: 'overview', open: true, click: (r) => entry(r, 'broker'), shown: '[data-screen="artemis-broker"] [data-stat="version"]:not(:empty)' },
  { id: 'addresses', click: (r) => entry(r, 'all-addresses'), shown: ADDRESSES },
  { id: 'queues', click: () => '[data-screen="artemis-addresses"] a.zevu-artemis-address-link[href$="/all-addresses/orders/all-queues"]', shown: '[data-screen="artemis-queues"] .zevu-artemis-queue-table tbody tr.ant-table-row' },
  { id: 'messages', click: () => '[data-screen="artemis-queues"] a.zevu-artemis-queue-link[href*="/all-queues/orders/messages"]', shown: '[data-screen="artemis-queue-messages"] [data-mt-row]' },
  { id: 'consumers', click: (r) => entry(r, 'consumers'), shown: '[data-screen="artemis-consumers"] .zevu-artemis-consumers tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить адрес": reads nothing)', before: (r) => entry(r, 'all-addresses'), click: () => '[data-screen="artemis-addresses"] .zevu-artemis-toolbar-end .ant-btn-primary', shown: '[data-screen="artemis-create-address"] #artemis-address-name' },
];

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

/** Clicks what opens a screen and gives the time until its content has been drawn. */
async function opening(page, click, shown) {
  await page.locator(click).first().waitFor({ timeout: 60000 });
  return page.evaluate(
    async ({ click, shown }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const target = document.querySelector(click);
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
    { click, shown },
  );
}

async function round(page, r) {
  const times = {};
  for (const s of SCREENS) {
    if (s.open && (await page.locator(s.click(r)).count()) === 0) await page.locator(`.zevu-sidebar-item[data-broker="${broker(r)}"] .zevu-sidebar-item-head`).click();
    if (s.before) {
      await page.locator(s.before(r)).click();
      await page.locator(ADDRESSES).first().waitFor({ timeout: 60000 });
    }
    times[s.id] = await opening(page, s.click(r), s.shown);
  }
  return times;
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const [peers, backend] = await Promise.all([startPeers(['jolokia']), startBackend()]);
const jolokia = peers.jolokia;
const fakeHost = new URL(jolokia.url.replace(/^tcp:/, 'http:')).hostname;
const fake = async (path, body) => {
  const r = await fetch(`http://${fakeHost}:8161${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (!r.ok) throw new Error(`fake ${path}: ${r.status} ${await r.text()}`);
};
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  for (let r = 0; r <= openings; r++) {
    await call(backend, 'POST', '/core/brokers/management', { type: 'ARTEMIS', name: broker(r), url: jolokia.url, username: jolokia.user, password: jolokia.password });
  }
  // One broker model behind every name: an address with a queue of 20
  // messages, a few more addresses, and one consumer.
  const one = broker(0);
  await call(backend, 'POST', `/core/artemis/addresses/${one}/orders`, ['ANYCAST']);
  await call(backend, 'POST', `/core/artemis/queues/${one}/orders/orders?routingType=ANYCAST&durable=true`);
  for (let i = 0; i < 10; i++) await call(backend, 'POST', `/core/artemis/addresses/${one}/bench-${i}`, ['MULTICAST']);
  await fake('/_fake/messages', { address: 'orders', queue: 'orders', count: 20, body: '{"n":{n}}', durable: true });
  await fake('/_fake/state', { consumers: [{ consumerID: 7, connectionID: 'conn-1', sessionID: 'sess-1', queueName: 'orders', browseOnly: false, creationTime: Date.now(), deliveringCount: 0 }] });

  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers/artemis/${broker(openings)}/all-addresses`);
  await page.locator(ADDRESSES).first().waitFor({ timeout: 60000 });
  await round(page, openings); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page, r))) all[id].push(t);
  console.log(`ActiveMQ Artemis pages: opening times over ${openings} openings each (ms), chromium, backend and the Jolokia fake on loopback, the data read afresh`);
  console.log('screen          median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(12)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${s.note ?? ''}`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
