// See bench/web/run. Opening times of the action history pages, the profile
// page and the feedback dialog: the built pages against the backend on
// loopback with a real redis-server, whose broker changes give the audit
// records. The time runs in the page from the click that opens a screen (a
// user menu entry, the management tab) to the second animation frame after
// its content is there. Each round leaves for the broker list first, so the
// screen's reads start afresh; the first round loads the screens' code and
// is not counted. The reference is the bell's pop-over, which shows what the
// page already holds.
import { harness, measureOpenings, opening, overRedis, toBrokers } from './_openings.mjs';

const MENU_ITEM = (text) => `//li[contains(@class,"ant-dropdown-menu-item")][normalize-space()="${text}"]`;

const SCREENS = [
  { id: 'reference', note: '   (the bell\'s pop-over: reads nothing)', click: 'button.zevu-bell', shown: '.zevu-bell-panel .zevu-bell-row' },
  { id: 'recent actions', menu: 'Действия', shown: '[data-screen="actions"] .zevu-actions-table tbody tr.ant-table-row' },
  { id: 'all actions', tab: true, shown: '[data-screen="management-all-users-actions"] .zevu-actions-table tbody tr.ant-table-row' },
  { id: 'profile', menu: 'Профиль', shown: '[data-screen="profile"] .zevu-profile-name' },
  { id: 'feedback', menu: 'Обратная связь', shown: '.zevu-feedback .zevu-feedback-rates' },
];

async function round(page) {
  const times = {};
  for (const s of SCREENS) {
    await toBrokers(page);
    if (s.menu) {
      await page.locator('.zevu-user-menu').click();
      times[s.id] = await opening(page, MENU_ITEM(s.menu), s.shown);
      if (s.id === 'feedback') {
        // Closed again, so the next opening draws it afresh.
        await page.locator('.zevu-feedback .ant-modal-footer button').first().click();
        await page.locator('.zevu-feedback').waitFor({ state: 'hidden', timeout: 60000 });
      }
    } else if (s.tab) {
      await page.locator('[data-menu="/ui/management"]').click();
      await page.locator('.zevu-management-tabs').waitFor({ timeout: 60000 });
      times[s.id] = await opening(page, '[data-guide-id="management-actions-tab"]', s.shown);
    } else {
      times[s.id] = await opening(page, s.click, s.shown);
      await page.keyboard.press('Escape');
    }
  }
  return times;
}

await measureOpenings({
  title: 'Actions, profile and feedback',
  ...overRedis,
  screens: SCREENS,
  round,
  async setUp({ backend, peers }) {
    // Each broker disabled and enabled again: audit records and status notifications.
    for (let i = 0; i < 5; i++) {
      const made = await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: `bench-redis-${i}`, url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
      await backend.call('PUT', `/core/brokers/management/disable/${made.body.id}`);
      await backend.call('PUT', `/core/brokers/management/enable/${made.body.id}`);
    }
    await harness.waitFor('the status notifications', async () => ((await backend.call('GET', '/core/notifications/unread')).body ?? []).length >= 1, 60000);
  },
});
