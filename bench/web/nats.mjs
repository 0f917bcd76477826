// See bench/web/run. Opening times of the NATS JetStream pages' main
// screens: the built pages against the backend on loopback and nats-server
// -js from the peer harness. As in kafka.mjs, the same server is registered under one name
// more than there are openings and each round walks one of them, so every
// opened screen reads its data afresh while the page's code is warm; the
// time runs from the click to the second animation frame after the content
// is there. The first round (the last name) is not counted. The reference is
// "Добавить поток", a drawer that reads nothing.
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

const broker = (round) => `bench-nats-${round}`;
const entry = (round, path) => `.zevu-sidebar-item[data-broker="${broker(round)}"] .zevu-sidebar-entry[data-entry="${path}"]`;

const SCREENS = [
  { id: 'overview', open: true, click: (r) => entry(r, 'broker'), shown: '[data-screen="nats-broker"] [data-stat="maxMemory"]:not(:empty)' },
  { id: 'streams', click: (r) => entry(r, 'all-streams'), shown: '[data-screen="nats-streams"] tbody tr.ant-table-row' },
  { id: 'stream', click: () => '[data-screen="nats-streams"] a.zevu-nats-stream-link[href$="/all-streams/jobs"]', shown: '[data-screen="nats-stream-overview"] [data-stat="msgs"]:not(:empty)' },
  { id: 'messages', click: () => '[data-screen="nats-stream"] .ant-tabs-tab[data-node-key="messages"] .ant-tabs-tab-btn', shown: '[data-screen="nats-stream-messages"] [data-mt-row]' },
  { id: 'stream-consumers', click: () => '[data-screen="nats-stream"] .ant-tabs-tab[data-node-key="consumers"] .ant-tabs-tab-btn', shown: '[data-screen="nats-stream-consumers"] tbody tr.ant-table-row' },
  { id: 'consumers', click: (r) => entry(r, 'consumers'), shown: '[data-screen="nats-consumers"] tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить поток": reads nothing)', before: (r) => entry(r, 'all-streams'), click: () => '[data-screen="nats-streams"] .zevu-nats-add-stream', shown: '.zevu-nats-stream-drawer #nats-stream-name' },
];

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

/** Clicks what opens a screen and gives the time until its content has been drawn. */
async function opening(page, click, shown) {
  await page.locator(click).first().waitFor({ timeout: 30000 });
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
      const t = performance.now() - t0;
      // BENCH_DEBUG=1: what the opening fetched, when (ms after the click) and for how long.
      if (window.__benchDebug) console.log(`${Math.round(t)} ms ${shown.slice(0, 40)}: ${JSON.stringify(performance.getEntriesByType('resource').filter((e) => e.startTime >= t0).map((e) => [e.name.replace(location.origin, '').slice(0, 80), Math.round(e.startTime - t0), Math.round(e.duration)]))}`);
      return t;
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
      await page.locator('[data-screen="nats-streams"] tbody tr.ant-table-row').first().waitFor({ timeout: 30000 });
    }
    times[s.id] = await opening(page, s.click(r), s.shown);
    if (s.id === 'reference') await page.keyboard.press('Escape');
  }
  return times;
}

const [peers, backend] = await Promise.all([startPeers(['nats']), startBackend()]);
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  for (let r = 0; r <= openings; r++) {
    const added = await backend.call('POST', '/core/brokers/management', { type: 'NATS', name: broker(r), url: peers.nats.url });
    if (added.status !== 200) throw new Error(`the broker was not registered: ${JSON.stringify(added)}`);
  }
  // One server behind every name: the stream, its 20 messages and its consumer are the same for all.
  const one = broker(0);
  const made = await backend.call('POST', `/core/nats/streams/${one}`, { name: 'jobs', config: { subjects: ['jobs.a', 'jobs.b'] } });
  if (made.status !== 200) throw new Error(`the stream was not made: ${JSON.stringify(made)}`);
  for (let i = 0; i < 20; i++) {
    await backend.call('POST', `/core/nats/messages/${one}/jobs/jobs.${i % 2 ? 'a' : 'b'}`, { type: 'NATS', payload: `{"n":${i}}`, headers: {}, params: [] });
  }
  const consumer = await backend.call('POST', `/core/nats/consumers/${one}`, { name: 'worker', streamName: 'jobs', config: { ackPolicy: 'explicit' } });
  if (consumer.status !== 200) throw new Error(`the consumer was not made: ${JSON.stringify(consumer)}`);
  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers/nats/${broker(openings)}/all-streams`);
  await page.locator('[data-screen="nats-streams"] tbody tr.ant-table-row').first().waitFor({ timeout: 60000 });
  await round(page, openings); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page, r))) all[id].push(t);
  console.log(`NATS JetStream pages: opening times over ${openings} openings each (ms), chromium, backend and nats-server -js on loopback, the data read afresh`);
  console.log('screen              median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(16)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${s.note ?? ''}`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
