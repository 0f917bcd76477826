// See bench/web/run. Opening times of the Tarantool and etcd pages' main
// screens: the built pages against the backend on loopback, tarantool 2.6
// with our stand-in of the queue module and etcd, both from the peer
// harness. As in kafka.mjs, each server is registered under one name more
// than there are openings and each round walks one of them, so every opened
// screen reads its data afresh while the page's code is warm; the time runs
// from the click to the second animation frame after the content is there.
// The first round (the last names) is not counted. The reference is
// "Новая очередь", a drawer that reads nothing.
// BENCH_DEBUG=1 prints what each opening fetched and when.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const harness = await import(join(webDir, 'tests/browser/harness.mjs'));
const { dist, launchBrowser, startBackend, startPageServer, startPeers } = harness;

const openings = Number(process.argv[2] ?? 20);
const TARANTOOL = process.env.ZEVU_TARANTOOL || '/usr/bin/tarantool';
const CTL = process.env.ZEVU_ETCDCTL || '/usr/bin/etcdctl';
if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

const tnt = (round) => `bench-tnt-${round}`;
const etcd = (round) => `bench-etcd-${round}`;
const entry = (name, path) => `.zevu-sidebar-item[data-broker="${name}"] .zevu-sidebar-entry[data-entry="${path}"]`;
const row = (screen) => `[data-screen="${screen}"] tbody tr.ant-table-row`;

// One round, in order: what is clicked and what shows that the opened
// screen's content is there. `open`: the sidebar item to open first, untimed.
const SCREENS = [
  { id: 'tnt-overview', open: tnt, click: (r) => entry(tnt(r), 'broker'), shown: '[data-screen="tarantool-overview"] [data-stat="version"]:not(:empty)' },
  { id: 'tnt-spaces', click: (r) => entry(tnt(r), 'space'), shown: row('tarantool-spaces') },
  { id: 'tnt-tuples', click: () => '[data-screen="tarantool-spaces"] a[href$="/space/users/tuple"]', shown: row('tarantool-tuples') },
  { id: 'tnt-queues', click: (r) => entry(tnt(r), 'queues'), shown: row('tarantool-queues') },
  { id: 'tnt-queue', click: () => '[data-screen="tarantool-queues"] a[href$="/queues/mail"]', shown: '[data-screen="tarantool-queue-overview"] [data-stat="total"]' },
  { id: 'tnt-tasks', click: () => '[data-screen="tarantool-queue-overview"] .ant-tabs-tab[data-node-key="tasks"] .ant-tabs-tab-btn', shown: row('tarantool-tasks') },
  { id: 'etcd-keys', open: etcd, click: (r) => entry(etcd(r), 'keys'), shown: row('etcd-keys') },
  { id: 'etcd-watchers', click: (r) => entry(etcd(r), 'observers'), shown: row('etcd-watchers') },
  { id: 'etcd-roles', click: (r) => entry(etcd(r), 'roles'), shown: row('etcd-roles') },
  { id: 'etcd-users', click: (r) => entry(etcd(r), 'users'), shown: row('etcd-users') },
  { id: 'reference', note: '   ("Новая очередь": reads nothing)', before: (r) => entry(tnt(r), 'queues'), click: () => '[data-screen="tarantool-queues"] .zevu-tnt-add-queue', shown: '.zevu-tnt-create-queue #tnt-queue-name' },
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
      if (window.__benchDebug) console.log(`${Math.round(t)} ms ${shown.slice(0, 40)}: ${JSON.stringify(performance.getEntriesByType('resource').filter((e) => e.startTime >= t0).map((e) => [e.name.replace(location.origin, '').slice(0, 80), Math.round(e.startTime - t0), Math.round(e.duration)]))}`);
      return t;
    },
    { click, shown },
  );
}

async function round(page, r) {
  const times = {};
  for (const s of SCREENS) {
    if (s.open && (await page.locator(s.click(r)).count()) === 0) await page.locator(`.zevu-sidebar-item[data-broker="${s.open(r)}"] .zevu-sidebar-item-head`).click();
    if (s.before) {
      await page.locator(s.before(r)).click();
      await page.locator(row('tarantool-queues')).first().waitFor({ timeout: 30000 });
    }
    times[s.id] = await opening(page, s.click(r), s.shown);
    if (s.id === 'reference') await page.keyboard.press('Escape');
  }
  return times;
}

function run(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 300000 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.error?.message ?? r.stderr}`);
  return r.stdout;
}

const [peers, backend] = await Promise.all([startPeers(['tarantool-queue', 'etcd']), startBackend()]);
const t = peers['tarantool-queue'];
const e = peers.etcd;
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const fill = `
    local s = box.schema.space.create('users', {format = {{name = 'id', type = 'unsigned'}, {name = 'name', type = 'string'}}})
    s:create_index('primary', {parts = {1, 'unsigned'}})
    for i = 1, 100 do s:insert{i, 'user' .. i} end
    local q = require('queue')
    q.create_tube('mail', 'fifo')
    for i = 1, 30 do q.tube.mail:put({n = i}) end
    return true`;
  const client = `local c = require('net.box').connect(os.getenv('TNT_URI'), {user = os.getenv('TNT_USER'), password = os.getenv('TNT_PASSWORD'), connect_timeout = 60})
    local ok, err = pcall(c.eval, c, os.getenv('TNT_LUA'))
    if not ok then io.stderr:write(tostring(err)) os.exit(1) end
    os.exit(0)`;
  run(TARANTOOL, ['-e', client], { TNT_URI: `${t.host}:${t.port}`, TNT_USER: t.user, TNT_PASSWORD: t.password, TNT_LUA: fill });
  for (let i = 0; i < 30; i++) run(CTL, [`--endpoints=${e.endpoint}`, 'put', `/bench/key-${String(i).padStart(2, '0')}`, `value ${i}`]);
  for (let i = 0; i < 10; i++) {
    run(CTL, [`--endpoints=${e.endpoint}`, 'role', 'add', `role-${i}`]);
    run(CTL, [`--endpoints=${e.endpoint}`, 'user', 'add', `user-${i}`, '--no-password']);
  }
  for (let r = 0; r <= openings; r++) {
    const a = await backend.call('POST', '/core/brokers/management', { type: 'TARANTOOL', name: tnt(r), url: `${t.host}:${t.port}`, username: t.user, password: t.password });
    if (a.status !== 200 || a.body.enabled !== true) throw new Error(`the Tarantool broker was not registered: ${JSON.stringify(a)}`);
    const b = await backend.call('POST', '/core/brokers/management', { type: 'ETCD', name: etcd(r), host: e.endpoint, securityProperties: { type: 'NONE' } });
    if (b.status !== 200 || b.body.enabled !== true) throw new Error(`the etcd broker was not registered: ${JSON.stringify(b)}`);
    // Watchers are kept in the etcd server itself: every name of it lists the same ones.
    for (let w = 0; r === 0 && w < 3; w++) {
      const made = await backend.call('POST', `/core/etcd/watchers/${etcd(r)}`, { name: `watch-${w}`, key: `/bench/key-0${w}`, prefix: false, actions: [{ action: 'PUT', event: 'NOTIFICATION_CENTER' }] });
      if (made.status !== 200) throw new Error(`no watcher: ${JSON.stringify(made)}`);
    }
  }
  const page = await browser.context.newPage();
  if (process.env.BENCH_DEBUG) {
    await page.addInitScript(() => (window.__benchDebug = true));
    page.on('console', (m) => console.log('page:', m.text()));
  }
  await page.goto(`${origin}/ui/brokers/tarantool/${tnt(openings)}/broker`);
  await page.locator('[data-screen="tarantool-overview"] [data-stat="version"]').waitFor({ timeout: 60000 });
  await round(page, openings); // loads the screens' code: not counted
  const all = Object.fromEntries(SCREENS.map((s) => [s.id, []]));
  for (let r = 0; r < openings; r++) for (const [id, v] of Object.entries(await round(page, r))) all[id].push(v);
  console.log(`Tarantool and etcd pages: opening times over ${openings} openings each (ms), chromium, backend, tarantool and etcd on loopback, the data read afresh`);
  console.log('screen           median     p95   median/reference');
  const ref = quantile([...all.reference].sort((a, b) => a - b), 0.5);
  for (const s of SCREENS) {
    const times = all[s.id].sort((a, b) => a - b);
    const median = quantile(times, 0.5);
    console.log(`${s.id.padEnd(14)} ${median.toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}   ${(median / ref).toFixed(2)}x${s.note ?? ''}`);
  }
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
