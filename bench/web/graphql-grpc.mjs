// See bench/web/run. The API client's GraphQL and gRPC panels in the built
// pages (ZEVU_WEB_DIST, default apps/zevu-desktop/web/dist), each opened
// `openings` times by the click a user makes on a request of the tree,
// timed in the page from the click to the second animation frame after its
// content is there (the GraphQL explorer drawn from the schema, the gRPC
// method list read by server reflection); beside the reference measured in
// the same run: the click on "Новый запрос" showing its small menu. Then a
// server pushing 20,000 messages, to a subscription (the graphql-ws server
// of tests/fakes) and to a gRPC server stream (the peer harness's Echo
// service): what the log keeps, and how many rows the DOM holds.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const checkout = resolve(webDir, '../../..');
const { launchBrowser, startBackend, startPageServer, startPeers, waitFor } = await import(join(webDir, 'tests/browser/harness.mjs'));

const openings = Number(process.argv[2] ?? 20);
const PUSHED = 20000;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

async function startFake(script, env = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'zevu-bench-fake-'));
  const ready = join(dir, 'ready');
  const child = spawn(process.execPath, [join(checkout, 'tests/fakes', script), '--host', '127.0.0.1', '--port', '0', '--ready', ready], { stdio: 'ignore', env: { ...process.env, ...env } });
  await waitFor(script, () => existsSync(ready) && readFileSync(ready, 'utf8').includes(' '), 60000);
  const port = Number(readFileSync(ready, 'utf8').trim().split(' ')[1]);
  rmSync(dir, { recursive: true, force: true });
  return { port, stop: () => child.kill('SIGTERM') };
}

/** Clicks `click`, waits for `shown`; the time from the click to the second frame after. */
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
const gql = await startFake('graphql_fake.js', { NODE_PATH: '/usr/share/nodejs:/usr/lib/nodejs' });
const gqlWs = await startFake('graphql_ws_fake.js');
const peers = await startPeers(['grpc']);
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const c = (await backend.call('POST', '/core/api/collections', { name: 'Bench' })).body;
  const add = async (rec) => (await backend.call('POST', `/core/api/requests/${c.id}`, { type: 'REQUEST', ...rec })).body;
  const op = (query, operationType = 'QUERY') => ({ query, variables: {}, operationType });
  const g = [];
  for (let i = 0; i < 2; i++) g.push(await add({ protocol: 'GRAPHQL', name: `G${i}`, url: `http://127.0.0.1:${gql.port}/graphql`, operation: op('query Q { book(id: "1") { title } }') }));
  const sub = await add({ protocol: 'GRAPHQL', name: 'Push', url: `http://127.0.0.1:${gqlWs.port}/graphql`, operation: op(`subscription Push { counter(from: 1, count: ${PUSHED}, intervalMs: 0) }`, 'SUBSCRIPTION') });
  const grpcRec = (name, method, payload) => ({
    protocol: 'GRPC', name, url: peers.grpc.target, metadata: [], params: [], authorization: { type: 'NO_AUTH' }, method,
    messages: [{ sequence: 1, payload, enabled: true }],
    settings: { tlsEnabled: false, serverCertificateVerificationEnabled: true, serverNameOverride: '', includeDefaultValuesInResponse: true, maxResponseMessageSizeMb: 10, connectionTimeoutMs: 0, authority: '' },
  });
  const r = [];
  for (let i = 0; i < 2; i++) r.push(await add(grpcRec(`R${i}`, { serviceName: 'zevu.test.Echo', name: 'Unary', type: 'UNARY' }, '{"text":"x"}')));
  await add(grpcRec('Split', { serviceName: 'zevu.test.Echo', name: 'Split', type: 'SERVER_STREAMING' }, `{"text":"m","count":${PUSHED}}`));

  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/api-client`);
  const row = (kind, name) => `.zevu-tree-row[data-kind="${kind}"][data-name="${name}"]`;
  await page.locator(row('collection', 'Bench')).click();
  await page.locator(row('request', 'G0')).waitFor({ timeout: 30000 });

  // Switching between two requests of a protocol: each opening shows the other one.
  const SCREENS = [
    { id: 'reference', click: '.zevu-ws-new', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', undo: '.zevu-ws-new', gone: '.ant-dropdown:not(.ant-dropdown-hidden)' },
    { id: 'GraphQL request', pair: g.map((x) => ({ click: row('request', x.name), shown: `.zevu-gql-panel[data-request="${x.id}"] .zevu-gql-row[data-path="Query.book"]` })) },
    { id: 'gRPC request', pair: r.map((x) => ({ click: row('request', x.name), shown: `.zevu-grpc-panel[data-request="${x.id}"]:not([data-methods="0"]) .zevu-grpc-method .ant-select-selection-item` })) },
  ];
  const results = {};
  for (const s of SCREENS) {
    const times = [];
    for (let i = 0; i < openings + 1; i++) {
      const step = s.pair ? { id: s.id, ...s.pair[i % 2] } : s;
      const t = await openOnce(page, step);
      if (i > 0) times.push(t); // the first opening loads the panel's code and the schema
    }
    times.sort((a, b) => a - b);
    results[s.id] = { median: quantile(times, 0.5), p95: quantile(times, 0.95) };
  }
  const ref = results.reference;
  console.log(`GraphQL and gRPC panels: opening times over ${openings} openings each (ms), chromium, backend on loopback`);
  console.log('screen               median     p95   median/reference');
  for (const [id, x] of Object.entries(results)) {
    console.log(`${id.padEnd(18)} ${x.median.toFixed(1).padStart(8)} ${x.p95.toFixed(1).padStart(8)}   ${(x.median / ref.median).toFixed(2)}x`);
  }

  // A subscription whose server pushes 20,000 results as fast as it can.
  await page.locator(row('request', 'Push')).click();
  await page.locator(`.zevu-gql-panel[data-request="${sub.id}"]`).waitFor();
  let t0 = Date.now();
  await page.getByRole('button', { name: 'Отправить', exact: true }).click();
  await page.locator('.zevu-gql-response .zevu-live-row', { hasText: 'Операция завершена' }).waitFor({ timeout: 600000 });
  const subLog = Number(await page.locator('.zevu-gql-response .zevu-live-log').getAttribute('data-count'));
  const subDom = await page.locator('.zevu-gql-response .zevu-live-row').count();
  const subWarn = await page.getByText('Старые записи лога удалены из-за лимита в 5000 записей').count();
  const newest = await page.locator('.zevu-gql-response .zevu-live-row').nth(1).innerText();
  console.log(`subscription, ${PUSHED} pushed: ${subLog} entries in the log, ${subDom} rows in the DOM, warning shown: ${subWarn > 0}, done in ${Date.now() - t0} ms; newest result: ${newest.replace(/\s+/g, ' ').slice(0, 80)}`);

  // A gRPC server stream of 20,000 notes.
  await page.locator(row('request', 'Split')).click();
  await page.locator('.zevu-grpc-panel:not([data-methods="0"])').waitFor();
  t0 = Date.now();
  await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
  await page.locator('.zevu-grpc-events').waitFor({ timeout: 600000 });
  const grpcLog = Number(await page.locator('.zevu-grpc-events').getAttribute('data-count'));
  const grpcDom = await page.locator('.zevu-grpc-event').count();
  const grpcWarn = await page.getByText('Старые записи лога удалены из-за лимита в 5000 записей').count();
  console.log(`gRPC server stream, ${PUSHED} notes: ${grpcLog} events kept, ${grpcDom} rows in the DOM, warning shown: ${grpcWarn > 0}, done in ${Date.now() - t0} ms`);
} finally {
  await browser.close();
  server.close();
  gql.stop();
  gqlWs.stop();
  await peers.close();
  await backend.stop();
}
