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
import { entry, measureOpenings, names, openings, register } from './_openings.mjs';

const TARANTOOL = process.env.ZEVU_TARANTOOL || '/usr/bin/tarantool';
const CTL = process.env.ZEVU_ETCDCTL || '/usr/bin/etcdctl';

const tnt = (round) => `bench-tnt-${round}`;
const etcd = (round) => `bench-etcd-${round}`;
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
  { id: 'reference', note: '   ("Новая очередь": reads nothing)', before: (r) => entry(tnt(r), 'queues'), ready: row('tarantool-queues'), click: () => '[data-screen="tarantool-queues"] .zevu-tnt-add-queue', shown: '.zevu-tnt-create-queue #tnt-queue-name', leave: 'Escape' },
];

function run(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 300000 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.error?.message ?? r.stderr}`);
  return r.stdout;
}

// The space "users" of 100 tuples and the tube "mail" of 30 tasks.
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

await measureOpenings({
  title: 'Tarantool and etcd pages',
  setting: 'backend, tarantool and etcd on loopback, the data read afresh',
  width: 14,
  peers: ['tarantool-queue', 'etcd'],
  screens: SCREENS,
  async setUp(ctx) {
    const t = ctx.peers['tarantool-queue'];
    const e = ctx.peers.etcd;
    run(TARANTOOL, ['-e', client], { TNT_URI: `${t.host}:${t.port}`, TNT_USER: t.user, TNT_PASSWORD: t.password, TNT_LUA: fill });
    for (let i = 0; i < 30; i++) run(CTL, [`--endpoints=${e.endpoint}`, 'put', `/bench/key-${String(i).padStart(2, '0')}`, `value ${i}`]);
    for (let i = 0; i < 10; i++) {
      run(CTL, [`--endpoints=${e.endpoint}`, 'role', 'add', `role-${i}`]);
      run(CTL, [`--endpoints=${e.endpoint}`, 'user', 'add', `user-${i}`, '--no-password']);
    }
    for (const r of names()) {
      await register(ctx, { type: 'TARANTOOL', name: tnt(r), url: `${t.host}:${t.port}`, username: t.user, password: t.password });
      await register(ctx, { type: 'ETCD', name: etcd(r), host: e.endpoint, securityProperties: { type: 'NONE' } });
    }
    // Watchers are kept in the etcd server itself: every name of it lists the same ones.
    for (let w = 0; w < 3; w++) {
      await ctx.call('POST', `/core/etcd/watchers/${etcd(0)}`, { name: `watch-${w}`, key: `/bench/key-0${w}`, prefix: false, actions: [{ action: 'PUT', event: 'NOTIFICATION_CENTER' }] });
    }
  },
  async start(page, { origin }) {
    await page.goto(`${origin}/ui/brokers/tarantool/${tnt(openings)}/broker`);
    await page.locator('[data-screen="tarantool-overview"] [data-stat="version"]').waitFor({ timeout: 60000 });
  },
});
