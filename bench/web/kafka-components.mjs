// See bench/web/run. Opening times of the Kafka component screens (Kafka
// Connect's connectors and a connector, ksqlDB's streams and a stream) and
// of the release-notes dialog: the built pages against the backend on
// loopback, librdkafka's mock cluster and our Kafka Connect and ksqlDB fakes
// (all from the peer harness). The pages load once; the same cluster is
// registered under one name more than there are openings, and each round
// walks one of them, so every opened screen reads its data afresh while the
// page's code is warm. The time runs in the page from the click that opens
// a screen to the second animation frame after its content is there. The
// first round (the last name) loads the screens' code and is not counted.
// The reference is the user menu opening (it reads nothing).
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

async function fakeCall(url, method, path, body) {
  const r = await fetch(url + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  if (!r.ok) throw new Error(`${method} ${url}${path}: ${r.status} ${await r.text()}`);
}

const cluster = (round) => `bench-parts-${round}`;
const entry = (round, path) => `.zevu-sidebar-item[data-broker="${cluster(round)}"] .zevu-sidebar-entry[data-entry="${path}"]`;
const CONNECTORS = 12;
const STREAMS = 12;

const SCREENS = [
  { id: 'connectors', open: true, click: (r) => entry(r, 'kafka-connect'), shown: '.zevu-kafka-connect-table tbody tr.ant-table-row' },
  { id: 'connector', click: () => '.zevu-kafka-connect-table tbody tr.ant-table-row a', shown: '.zevu-kafka-connect-tasks tbody tr.ant-table-row' },
  { id: 'ksqldb', click: (r) => entry(r, 'ksqldb'), shown: '.zevu-kafka-ksql-streams tbody tr.ant-table-row' },
  { id: 'stream', click: () => '.zevu-kafka-ksql-streams tbody tr.ant-table-row a', shown: '[data-screen="kafka-ksql-overview"]' },
  { id: 'notes', click: () => '.zevu-version', shown: '.zevu-notes-latest [data-version]', afterKey: 'Escape', focusIn: '.zevu-notes-latest' },
  { id: 'reference', note: '   (the user menu: reads nothing)', click: () => '.zevu-user-menu', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', afterKey: 'Escape' },
];

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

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
      return performance.now() - t0;
    },
    { click, shown },
  );
}

async function round(page, r) {
  const times = {};
  for (const s of SCREENS) {
    if (s.open && (await page.locator(s.click(r)).count()) === 0) await page.locator(`.zevu-sidebar-item[data-broker="${cluster(r)}"] .zevu-sidebar-item-head`).click();
    times[s.id] = await opening(page, s.click(r), s.shown);
    if (s.afterKey) {
      // The key goes where the focus is: into the dialog or menu once it has taken it.
      if (s.focusIn) await page.waitForFunction((sel) => !!document.activeElement?.closest(sel), s.focusIn, { timeout: 30000 });
      await page.keyboard.press(s.afterKey);
      await page.locator(s.shown).first().waitFor({ state: 'hidden', timeout: 30000 });
    }
  }
  return times;
}

const [peers, backend] = await Promise.all([startPeers(['kafka-mock', 'connect', 'ksqldb']), startBackend()]);
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const connect = peers.connect.url;
  const ksqldb = peers.ksqldb.url;
  for (let i = 0; i < CONNECTORS; i++) {
    const name = `sink-${String(i).padStart(2, '0')}`;
    await fakeCall(connect, 'POST', '/connectors', { name, config: { 'connector.class': 'FileStreamSinkConnector', topics: `t${i}`, file: `/tmp/${name}`, 'tasks.max': '3' } });
  }
  const statements = Array.from({ length: STREAMS }, (_, i) => `CREATE STREAM S${String(i).padStart(2, '0')} (ID INT, NAME STRING) WITH (KAFKA_TOPIC='s${i}', VALUE_FORMAT='JSON');`);
  await fakeCall(ksqldb, 'POST', '/ksql', { ksql: statements.join('\n') });
  for (let r = 0; r <= openings; r++) {
    const added = await backend.call('POST', '/core/brokers/management', {
      type: 'KAFKA',
      name: cluster(r),
      bootstrapServers: peers['kafka-mock'].bootstrap,
      kafkaConnectProperties: { url: connect, security: { type: 'NO_AUTH' } },
      ksqlDbProperties: { url: ksqldb, security: { type: 'NO_AUTH' } },
    });
    if (added.status !== 200 || added.body.enabled !== true) throw new Error(`the cluster was not registered: ${JSON.stringify(added)}`);
  }

  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers/kafka/${cluster(openings)}/kafka-connect`);
  await page.locator('.zevu-kafka-connect-table tbody tr.ant-table-row').first().waitFor({ timeout: 60000 });
  await round(page, openings); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, t] of Object.entries(await round(page, r))) all[id].push(t);
  console.log(`Kafka component screens and the release notes: opening times over ${openings} openings each (ms), chromium, backend and fakes on loopback, the data read afresh`);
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
