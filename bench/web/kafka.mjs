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
import { entry, harness, measureOpenings, names, openings, quantile, register } from './_openings.mjs';

const { waitFor } = harness;
const KCAT = process.env.ZEVU_KCAT || '/usr/bin/kcat';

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
const at = (round, path) => entry(cluster(round), path);
const TOPIC_ROWS = '[data-screen="kafka-topics"] tbody tr.ant-table-row';
const groupsFixed = '   (a fixture: the mock cluster has no groups)';

// One round, in order: what is clicked and what shows that the opened
// screen's content is there. `open`: the sidebar item to open first, untimed.
const SCREENS = [
  { id: 'summary', open: cluster, click: (r) => at(r, 'brokers'), shown: '[data-screen="kafka-summary"] .zevu-kafka-nodes tbody tr.ant-table-row' },
  { id: 'node', click: () => '[data-screen="kafka-summary"] .zevu-kafka-nodes tbody a', shown: '[data-screen="kafka-node"] .ant-table-placeholder, [data-screen="kafka-node"] tbody tr.ant-table-row' },
  { id: 'topics', click: (r) => at(r, 'all-topics'), shown: TOPIC_ROWS },
  { id: 'messages', click: (r) => `[data-screen="kafka-topics"] a.zevu-kafka-topic-link[href*="/all-topics/${topic(r)}/"]`, shown: '.zevu-mt [data-mt-row]' },
  { id: 'overview', click: () => '[data-screen="kafka-topic"] .ant-tabs-tab[data-node-key="overview"] .ant-tabs-tab-btn', shown: '[data-screen="kafka-topic-overview"] tbody tr.ant-table-row' },
  { id: 'groups', note: groupsFixed, click: (r) => at(r, 'consumer-groups'), shown: '[data-screen="kafka-groups"] tbody tr.ant-table-row' },
  { id: 'group', note: groupsFixed, click: () => '[data-screen="kafka-groups"] a[href$="/consumer-groups/payments"]', shown: '[data-screen="kafka-group"] tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить топик": reads nothing)', before: (r) => at(r, 'all-topics'), ready: TOPIC_ROWS, click: () => '[data-screen="kafka-topics"] .zevu-kafka-add-topic', shown: '[data-screen="kafka-create-topic"] form' },
];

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

await measureOpenings({
  title: 'Kafka pages',
  setting: 'backend and mock cluster on loopback, the data read afresh',
  peers: ['kafka-mock'],
  screens: SCREENS,
  async setUp(ctx) {
    const bootstrap = ctx.peers['kafka-mock'].bootstrap;
    produce(bootstrap, 'orders', Array.from({ length: 60 }, (_, i) => `order-${i}|{"id":${i}}`));
    for (let i = 0; i < TOPICS; i++) produce(bootstrap, topic(i), Array.from({ length: 20 }, (_, j) => `k${j}|{"n":${j}}`));
    for (const r of names()) await register(ctx, { type: 'KAFKA', name: cluster(r), bootstrapServers: bootstrap });
    for (const r of names()) {
      await waitFor(`the backend to list the topics of ${cluster(r)}`, async () => ((await ctx.backend.call('GET', `/core/topics/${cluster(r)}?page=1&perPage=100`)).body?.topics ?? []).length >= TOPICS + 1, 60000);
    }
  },
  async start(page, { origin }) {
    await page.route(/\/core\/kafka\/consumer-groups\/[^/]+\/paged/, (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify({ pageCount: 1, consumerGroups: groups }) }));
    await page.route(/\/core\/kafka\/consumer-groups\/[^/]+\/payments$/, (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify(groupDetails) }));
    await page.goto(`${origin}/ui/brokers/kafka/${cluster(openings)}/all-topics`);
    await page.locator(TOPIC_ROWS).first().waitFor({ timeout: 60000 });
  },
  async after(page, { origin, peers }) {
    if (!process.env.BENCH_NO_LIVE) await liveTail(page, origin, peers['kafka-mock'].bootstrap, 10);
  },
});
