// See bench/web/run. Opening times of the Kafka pages' main screens: the
// built pages against the backend on loopback and librdkafka's mock cluster
// (from the peer harness, filled with kcat). The pages load once; the same
// mock cluster is registered under one name more than there are openings, and
// each round of openings walks one of them, so every opened screen reads its
// data afresh (nothing of it is cached) while the page's code and styles are
// warm, as they are for a user moving between screens. The time runs in the
// page from the click that opens a screen to the second animation frame after
// its content is there (so it has been drawn). The first round (the last
// name) loads the screens' code and is not counted. The consumer groups,
// which the mock cluster does not list, are answered by a fixture in the
// page; the reference is "Добавить топик", a screen that reads nothing.
// Then the live tail of "orders": 100,000 records produced with kcat while it
// runs (rows kept by the table, rows in the DOM, long tasks), and stops while
// kcat floods the topic: the time from the click on "Остановить" to the
// table's last change (negative: the last change came before the click),
// each stop watched until kcat has finished and a second more has passed.
// BENCH_DEBUG=1 prints what each opening fetched and when.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const harness = await import(join(webDir, 'tests/browser/harness.mjs'));
const { dist, launchBrowser, startBackend, startPageServer, startPeers, waitFor } = harness;

const openings = Number(process.argv[2] ?? 20);
const KCAT = process.env.ZEVU_KCAT || '/usr/bin/kcat';
const CLUSTER = 'bench-kafka';

if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

function produce(bootstrap, topic, lines) {
  const r = spawnSync(KCAT, ['-b', bootstrap, '-P', '-t', topic, '-K', '|'], { input: `${lines.join('\n')}\n`, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`kcat: ${r.stderr}`);
}

const groups = [
  { groupId: 'payments', members: 2, topics: 1, messagesBehind: 7, coordinator: { id: 1 }, state: 'STABLE' },
  { groupId: 'audit', members: 0, topics: 1, messagesBehind: 0, coordinator: { id: 1 }, state: 'EMPTY' },
];
const groupDetails = { ...groups[0], partitions: [0, 1, 2, 3].map((p) => ({ topic: 'orders', partition: p, currentOffset: 5, endOffset: 7, messagesBehind: 2, consumerId: `c-${p}`, host: '/10.0.0.1' })) };

const cluster = (round) => `bench-kafka-${round}`;
// The topic list's first page (20 rows by name) holds "orders" and these.
const TOPICS = 19;
const topic = (round) => `t-${String(round % TOPICS).padStart(2, '0')}`;
const entry = (round, path) => `.zevu-sidebar-item[data-broker="${cluster(round)}"] .zevu-sidebar-entry[data-entry="${path}"]`;
const groupsFixed = '   (a fixture: the mock cluster has no groups)';

// One round, in order: what is clicked and what shows that the opened
// screen's content is there. `open`: the sidebar item to open first, untimed.
const SCREENS = [
  { id: 'summary', open: true, click: (r) => entry(r, 'brokers'), shown: '[data-screen="kafka-summary"] .zevu-kafka-nodes tbody tr.ant-table-row' },
  { id: 'node', click: () => '[data-screen="kafka-summary"] .zevu-kafka-nodes tbody a', shown: '[data-screen="kafka-node"] .ant-table-placeholder, [data-screen="kafka-node"] tbody tr.ant-table-row' },
  { id: 'topics', click: (r) => entry(r, 'all-topics'), shown: '[data-screen="kafka-topics"] tbody tr.ant-table-row' },
  { id: 'messages', click: (r) => `[data-screen="kafka-topics"] a.zevu-kafka-topic-link[href*="/all-topics/${topic(r)}/"]`, shown: '.zevu-mt [data-mt-row]' },
  { id: 'overview', click: () => '[data-screen="kafka-topic"] .ant-tabs-tab[data-node-key="overview"] .ant-tabs-tab-btn', shown: '[data-screen="kafka-topic-overview"] tbody tr.ant-table-row' },
  { id: 'groups', note: groupsFixed, click: (r) => entry(r, 'consumer-groups'), shown: '[data-screen="kafka-groups"] tbody tr.ant-table-row' },
  { id: 'group', note: groupsFixed, click: () => '[data-screen="kafka-groups"] a[href$="/consumer-groups/payments"]', shown: '[data-screen="kafka-group"] tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить топик": reads nothing)', before: (r) => entry(r, 'all-topics'), click: () => '[data-screen="kafka-topics"] .zevu-kafka-add-topic', shown: '[data-screen="kafka-create-topic"] form' },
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
    if (s.open && (await page.locator(s.click(r)).count()) === 0) await page.locator(`.zevu-sidebar-item[data-broker="${cluster(r)}"] .zevu-sidebar-item-head`).click();
    if (s.before) {
      await page.locator(s.before(r)).click();
      await page.locator('[data-screen="kafka-topics"] tbody tr.ant-table-row').first().waitFor({ timeout: 30000 });
    }
    times[s.id] = await opening(page, s.click(r), s.shown);
  }
  return times;
}

/** Watches the live table: its last change, the most rows it kept and drew; the click on "Остановить" noted. */
const watchTable = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
    window.__mt = { last: performance.now(), maxRows: 0, maxDrawn: 0, stopAt: null, long: [] };
    window.__mtObserver?.disconnect();
    window.__mtObserver = new MutationObserver(() => {
      window.__mt.last = performance.now();
      window.__mt.maxRows = Math.max(window.__mt.maxRows, Number(el.dataset.rows));
      window.__mt.maxDrawn = Math.max(window.__mt.maxDrawn, el.querySelectorAll('[data-mt-row]').length);
    });
    window.__mtObserver.observe(el, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-rows'] });
    document.querySelector('.zevu-kafka-live-stop')?.addEventListener('click', () => (window.__mt.stopAt = performance.now()), { capture: true, once: true });
    window.__longObserver?.disconnect();
    window.__longObserver = new PerformanceObserver((l) => window.__mt.long.push(...l.getEntries().map((e) => e.duration)));
    window.__longObserver.observe({ type: 'longtask', buffered: false });
  });

async function liveTail(page, origin, bootstrap, stops) {
  const screen = page.locator('[data-screen="kafka-topic-messages"]');
  const start = async () => {
    await page.locator('.zevu-kafka-live-start').click();
    await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: 60000 });
  };
  await page.goto(`${origin}/ui/brokers/kafka/${cluster(0)}/all-topics/orders/messages?limit=20&page=1&seekDirection=TAILING&seekType=OFFSET&searchDepth=5000`);
  await start();
  await watchTable(page);
  const N = 100000;
  const t0 = Date.now();
  produce(bootstrap, 'orders', Array.from({ length: N }, (_, i) => `bulk-${i}|${i}`));
  await screen.locator('.zevu-kafka-read-count', { hasText: `${N} сообщений прочитано` }).waitFor({ timeout: 300000 });
  const all = Date.now() - t0;
  const mt = await page.evaluate(() => window.__mt);
  const viewRows = await page.evaluate(() => Math.ceil(document.querySelector('.zevu-mt-body').clientHeight / 40));
  console.log(`live tail: 100,000 records received in ${all} ms; rows kept at most ${mt.maxRows} (now ${await page.locator('.zevu-mt').getAttribute('data-rows')}), rows in the DOM at most ${mt.maxDrawn} (${viewRows} in view + 8 overscan); ${mt.long.length} long tasks, the longest ${Math.round(Math.max(0, ...mt.long))} ms`);

  const after = [];
  for (let i = 0; i < stops; i++) {
    if (i > 0) await start();
    await watchTable(page);
    const flood = spawn(KCAT, ['-b', bootstrap, '-P', '-t', 'orders', '-K', '|'], { stdio: ['pipe', 'ignore', 'ignore'] });
    const ended = new Promise((r) => flood.on('close', r));
    const writer = (async () => {
      for (let j = 0; j < 60 && flood.stdin.writable; j++) {
        flood.stdin.write(Array.from({ length: 500 }, (_, k) => `flood-${i}-${j * 500 + k}|${k}\n`).join(''));
        await new Promise((r) => setTimeout(r, 20));
      }
      flood.stdin.end();
    })();
    await page.locator('[data-mt-row]', { hasText: `flood-${i}-` }).first().waitFor({ timeout: 60000 });
    await page.locator('.zevu-kafka-live-stop').click();
    await page.locator('[data-screen="kafka-topic-messages"][data-live="idle"]').waitFor({ timeout: 60000 });
    await writer;
    await ended;
    await new Promise((r) => setTimeout(r, 1000)); // the watch window after kcat's last record
    after.push(await page.evaluate(() => window.__mt.last - window.__mt.stopAt));
  }
  after.sort((a, b) => a - b);
  console.log(`live tail: "Остановить" to the table's last change over ${stops} stops while kcat floods the topic (ms): median ${quantile(after, 0.5).toFixed(1)}, worst ${after.at(-1).toFixed(1)}`);
}

const [peers, backend] = await Promise.all([startPeers(['kafka-mock']), startBackend()]);
const bootstrap = peers['kafka-mock'].bootstrap;
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  produce(bootstrap, 'orders', Array.from({ length: 60 }, (_, i) => `order-${i}|{"id":${i}}`));
  for (let i = 0; i < TOPICS; i++) produce(bootstrap, topic(i), Array.from({ length: 20 }, (_, j) => `k${j}|{"n":${j}}`));
  for (let r = 0; r <= openings; r++) {
    const added = await backend.call('POST', '/core/brokers/management', { type: 'KAFKA', name: cluster(r), bootstrapServers: bootstrap });
    if (added.status !== 200 || added.body.enabled !== true) throw new Error(`the cluster was not registered: ${JSON.stringify(added)}`);
  }
  for (let r = 0; r <= openings; r++) {
    await waitFor(`the backend to list the topics of ${cluster(r)}`, async () => ((await backend.call('GET', `/core/topics/${cluster(r)}?page=1&perPage=100`)).body?.topics ?? []).length >= TOPICS + 1, 60000);
  }

  const page = await browser.context.newPage();
  if (process.env.BENCH_DEBUG) {
    await page.addInitScript(() => (window.__benchDebug = true));
    page.on('console', (m) => console.log('page:', m.text()));
  }
  await page.route(/\/core\/kafka\/consumer-groups\/[^/]+\/paged/, (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify({ pageCount: 1, consumerGroups: groups }) }));
  await page.route(/\/core\/kafka\/consumer-groups\/[^/]+\/payments$/, (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify(groupDetails) }));
  await page.goto(`${origin}/ui/brokers/kafka/${cluster(openings)}/all-topics`);
  await page.locator('[data-screen="kafka-topics"] tbody tr.ant-table-row').first().waitFor({ timeout: 60000 });
  await round(page, openings); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page, r))) all[id].push(t);
  console.log(`Kafka pages: opening times over ${openings} openings each (ms), chromium, backend and mock cluster on loopback, the data read afresh`);
  console.log('screen          median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(12)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${s.note ?? ''}`);
  }
  if (!process.env.BENCH_NO_LIVE) await liveTail(page, origin, bootstrap, 10);
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
