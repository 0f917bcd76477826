// See bench/web/run. Opening times of the notifications page and the
// dashboard: the built pages against the backend on loopback with a real
// redis-server (its status changes give the notifications, its streams the
// favourites). The time runs in the page from the click that opens a screen
// to the second animation frame after its content is there. Each round
// leaves for the broker list first, so the screen's reads start afresh; the
// first round loads the screens' code and is not counted. The reference is
// the bell's pop-over, which shows what the page already holds.
import { harness, measureOpenings, opening, overRedis, toBrokers } from './_openings.mjs';

const SCREENS = [
  { id: 'dashboard', click: 'a.zevu-logo', shown: '[data-screen="dashboard"] [data-broker="bench-redis-0"]' },
  { id: 'reference', note: '   (the bell\'s pop-over: reads nothing)', click: 'button.zevu-bell', shown: '.zevu-bell-panel .zevu-bell-row' },
  { id: 'notifications', click: '.zevu-bell-all', shown: '[data-screen="notifications"] .zevu-notifications-table tbody tr.ant-table-row' },
];
const [dashboard, bell, all] = SCREENS;

// One round: the dashboard from the broker list; the bell's pop-over; then
// "Показать все" in that pop-over opens the notifications page.
async function round(page) {
  const times = {};
  await toBrokers(page);
  times.dashboard = await opening(page, dashboard.click, dashboard.shown);
  await toBrokers(page);
  times.reference = await opening(page, bell.click, bell.shown);
  times.notifications = await opening(page, all.click, all.shown);
  return times;
}

await measureOpenings({
  title: 'Notifications and dashboard',
  ...overRedis,
  screens: SCREENS,
  round,
  async setUp({ backend, peers }) {
    for (let i = 0; i < 5; i++) {
      await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: `bench-redis-${i}`, url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
      await backend.call('POST', `/core/favorites?${new URLSearchParams({ type: 'STREAM', resourceName: `s${i}`, brokerName: `bench-redis-${i}`, brokerType: 'REDIS' })}`);
    }
    await harness.waitFor('the status notifications', async () => ((await backend.call('GET', '/core/notifications/unread')).body ?? []).length >= 5, 60000);
  },
});
