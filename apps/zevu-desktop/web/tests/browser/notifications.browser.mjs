// The bell and the notifications page in chromium against the real backend
// and a real redis-server: stopping the server makes the backend's own
// status-change and auto-disable notifications. With the live channel up
// the page re-reads on the push and the bell's dot shows at once; with the
// channel cut the dot comes from its 15-second re-read. A real scenario run brings its status pop-ups, which open the
// scenario. Screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor,
} from './harness.mjs';

const dot = (page) => page.locator('.zevu-bell[data-unread="true"]');

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['redis']), startBackend({ STATISTIC_INTERVAL: '10s' })]);
  const seen = [];
  const server = await startPageServer(backend.port, seen, null);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  const errors = [];
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const made = await backend.call('POST', '/core/brokers/management', {
    type: 'REDIS', name: 'watched-redis', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password,
  });
  if (made.status !== 200) throw new Error(`registering redis: ${JSON.stringify(made)}`);
  const open = async (cutLive) => {
    const p = await context.newPage();
    p.on('pageerror', (e) => errors.push(String(e)));
    // A page whose live channel never connects re-reads the unread list every 15 s.
    if (cutLive) await p.routeWebSocket(/\/core\/streams/, (ws) => ws.close());
    const state = { connected: false };
    p.on('websocket', (ws) => ws.on('framereceived', (f) => String(f.payload).startsWith('CONNECTED') && (state.connected = true)));
    return { p, state };
  };
  let { p: live, state } = await open(false);

  try {
    await check('with nothing unread the bell has no dot and its pop-over says so', async () => {
      await waitFor('the broker to run', async () => JSON.stringify((await backend.call('GET', '/core/brokers')).body).includes('RUNNING'), LIMIT);
      await backend.call('PUT', '/core/notifications/read');
      await live.goto(`${origin}/ui/brokers`);
      await live.locator('.zevu-bell[data-unread="false"]').waitFor({ timeout: LIMIT });
      await live.locator('.zevu-bell').click();
      await live.locator('.zevu-bell-panel', { hasText: 'Нет непрочитанных уведомлений' }).waitFor({ timeout: LIMIT });
      assert((await live.locator('.zevu-bell-read-all').count()) === 0, 'read all with nothing unread');
      await settle(live);
      await checkAccessibility(live, 'notifications-bell-empty');
      await live.keyboard.press('Escape');
      await live.locator('.zevu-bell-panel').waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('with the live channel up, redis-server stopped: its status change is in the list and the bell has its dot at once after the push', async () => {
      await live.goto(`${origin}/ui/notifications`);
      const rows = live.locator('.zevu-notifications-table tbody tr.ant-table-row');
      await rows.first().waitFor({ timeout: LIMIT });
      await waitFor('the live channel', () => state.connected, LIMIT);
      const count = await rows.count();
      await peers.stop('redis');
      await waitFor('one row more', async () => (await rows.count()) === count + 1, LIMIT);
      // No 15 s re-read while the channel is up: the push itself brings the dot.
      await dot(live).waitFor({ timeout: LIMIT });
      await rows.first().locator('.zevu-notification-expand').click();
      const message = await live.locator('.zevu-notifications-table .zevu-notification-message').first().innerText();
      assert(message === 'Статус брокера watched-redis(REDIS) был изменён на ERROR', `newest row: ${message}`);
      await live.close();
    });

    await check('with the live channel down an unread auto-disable notice brings the dot from the 15 s re-read', async () => {
      // The backend disables the stopped server after three failed checks; its notice is
      // then made read, and unread again once the page (whose channel never connects)
      // shows no dot: only the page's own re-read can bring the dot.
      let notice;
      await waitFor('the auto-disable notice', async () => {
        notice = (await backend.call('GET', '/core/notifications?page=1&perPage=50')).body.notifications.find((n) => n.subType === 'BROKER_AUTO_DISABLED');
        return !!notice;
      }, 2 * LIMIT);
      await backend.call('PUT', '/core/notifications/read');
      ({ p: live, state } = await open(true));
      await live.goto(`${origin}/ui/brokers`);
      await live.locator('.zevu-bell[data-unread="false"]').waitFor({ timeout: LIMIT });
      const before = seen.filter((s) => s === 'GET /core/notifications/unread').length;
      await backend.call('PUT', `/core/notifications/unread/${notice.id}`);
      await dot(live).waitFor({ timeout: LIMIT });
      const polls = seen.filter((s) => s === 'GET /core/notifications/unread').length - before;
      assert(polls >= 1, `the unread list was read ${polls} times`);
      await live.locator('.zevu-bell').click();
      const row = live.locator('.zevu-bell-row').first();
      await row.waitFor({ timeout: LIMIT });
      const text = await row.innerText();
      assert(text.includes('Брокер автоматически отключён') && /назад/.test(text), `bell row: ${text}`);
      assert((await live.locator('.zevu-bell-row').count()) <= 5, 'more than five rows');
      await live.locator('.zevu-bell-panel', { hasText: 'Показать все' }).waitFor({ timeout: LIMIT });
      await settle(live);
      await live.screenshot({ path: join(artefacts, 'notifications-bell.png') });
      await checkAccessibility(live, 'notifications-bell');
    });

    await check('a bell row opens the page with the view dialog; closing it marks the notification read', async () => {
      await live.locator('.zevu-bell-row').first().click();
      await live.waitForURL(/\/ui\/notifications\?perPage=10&page=1&unreadOnly=false&oldestFirst=false/, { timeout: LIMIT });
      const dialog = live.locator('.zevu-notification-view');
      await dialog.locator('.ant-modal-title', { hasText: 'Просмотр уведомления' }).waitFor({ timeout: LIMIT });
      const body = await dialog.innerText();
      assert(/Получено \d\d\.\d\d\.\d{4} в \d\d:\d\d:\d\d/.test(body) && body.includes('Брокер watched-redis(REDIS) был автоматически отключен'), `dialog: ${body}`);
      await settle(live);
      await live.screenshot({ path: join(artefacts, 'notifications-view.png') });
      await checkAccessibility(live, 'notifications-view');
      const before = seen.filter((s) => s.startsWith('PUT /core/notifications/read/')).length;
      await dialog.getByRole('button', { name: 'Закрыть' }).last().click();
      await waitFor('the notification marked read', () => seen.filter((s) => s.startsWith('PUT /core/notifications/read/')).length > before, LIMIT);
    });

    await check('the page: unread rows bold, expanding one marks it read; a read row sends nothing', async () => {
      await backend.call('PUT', `/core/notifications/unread/${(await backend.call('GET', '/core/notifications?page=1&perPage=10')).body.notifications[0].id}`);
      await live.reload();
      const table = live.locator('.zevu-notifications-table');
      await table.locator('tbody tr.ant-table-row').first().waitFor({ timeout: LIMIT });
      const bold = table.locator('tr.zevu-notification-unread');
      await bold.first().waitFor({ timeout: LIMIT });
      // The rows come in under the list's loading veil, which fades out: the picture is of the list as shown after it.
      await live.waitForFunction(
        () => !document.querySelector('.zevu-notifications-table .ant-spin-blur') && document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
        null,
        { timeout: LIMIT, polling: 100 },
      ).catch(() => {});
      await live.screenshot({ path: join(artefacts, 'notifications-list.png') });
      await checkAccessibility(live, 'notifications-list');
      const reads = () => seen.filter((s) => s.startsWith('PUT /core/notifications/read/')).length;
      const before = reads();
      const unreadRows = await bold.count();
      // By keyboard: Tab to the expand button and Enter.
      await bold.first().locator('.zevu-notification-expand').focus();
      await live.keyboard.press('Enter');
      await table.locator('.zevu-notification-message').first().waitFor({ timeout: LIMIT });
      await waitFor('the row marked read', () => reads() === before + 1, LIMIT);
      await waitFor('the row no longer bold', async () => (await bold.count()) === unreadRows - 1, LIMIT);
      const readRow = table.locator('tbody tr.ant-table-row:not(.zevu-notification-unread)').last();
      // A mark would be begun by the click itself: the browser's note of every
      // request the page began reaches this test before the answer to a
      // later call into the same page does.
      const begun = [];
      const note = (r) => r.method() === 'PUT' && r.url().includes('/core/notifications/read/') && begun.push(r.url());
      live.on('request', note);
      try {
        await readRow.locator('.zevu-notification-expand').click();
        await live.evaluate(() => 0);
      } finally {
        live.off('request', note);
      }
      assert(begun.length === 0 && reads() === before + 1, `expanding a read row sent a mark: ${begun}`);
    });

    await check('the filter writes the address and the list is read with it; "Очистить" puts the defaults back', async () => {
      await live.getByRole('button', { name: 'Фильтр' }).click();
      await live.getByLabel('Тип уведомления').click();
      await live.locator('.ant-select-item-option', { hasText: 'Брокеры' }).click();
      await live.keyboard.press('Escape');
      await live.locator('.zevu-notification-unread-only').click();
      await settle(live);
      await checkAccessibility(live, 'notifications-filter');
      await live.locator('.zevu-notification-filter button[type="submit"]').click();
      await live.waitForURL(/types=BROKERS/, { timeout: LIMIT });
      await waitFor('the filtered read', () => seen.some((s) => s.startsWith('GET /core/notifications?') && s.includes('types=BROKERS') && s.includes('unreadOnly=true')), LIMIT);
      await live.getByRole('button', { name: 'Очистить' }).click();
      await live.waitForURL((u) => !u.search.includes('types=') && u.search.includes('unreadOnly=false'), { timeout: LIMIT });
    });

    await check('"Удалить уведомление" asks first; "Отмена" keeps it, "Подтвердить" deletes it', async () => {
      const rows = live.locator('.zevu-notifications-table tbody tr.ant-table-row');
      await rows.first().waitFor({ timeout: LIMIT });
      const count = await rows.count();
      for (const answer of ['Отмена', 'Подтвердить']) {
        await rows.first().locator('.zevu-notification-menu').click();
        await live.locator('.ant-dropdown-menu-item', { hasText: 'Удалить уведомление' }).click();
        const ask = live.locator('.zevu-confirm');
        await ask.getByText('Вы действительно хотите удалить уведомление?').waitFor({ timeout: LIMIT });
        if (answer === 'Отмена') {
          await settle(live);
          await checkAccessibility(live, 'notifications-delete-ask');
          assert(!seen.some((s) => s.startsWith('DELETE /core/notifications/')), 'deleted before the answer');
        }
        await ask.getByRole('button', { name: answer }).click();
        await ask.waitFor({ state: 'hidden', timeout: LIMIT });
      }
      await toast(live, 'Уведомление удалено');
      assert(seen.some((s) => s.startsWith('DELETE /core/notifications/')), 'no delete');
      if (count > 1) await waitFor('one row fewer', async () => (await rows.count()) === count - 1, LIMIT);
    });

    await check('"Прочитать все" in the pop-over reads everything and the dot goes', async () => {
      await backend.call('PUT', `/core/notifications/unread/${(await backend.call('GET', '/core/notifications?page=1&perPage=10')).body.notifications[0].id}`);
      await live.reload();
      await dot(live).waitFor({ timeout: LIMIT });
      await live.locator('.zevu-bell').click();
      await live.locator('.zevu-bell-read-all').click();
      await toast(live, 'Все уведомления прочитаны');
      await live.locator('.zevu-bell[data-unread="false"]').waitFor({ timeout: LIMIT });
    });

    await check('a scenario run: its status pop-ups show, and clicking one opens the scenario', async () => {
      ({ p: live, state } = await open(false));
      const made = await backend.call('POST', '/core/scenarios/popup-scenario');
      if (made.status !== 200) throw new Error(`adding the scenario: ${JSON.stringify(made)}`);
      const id = made.body.id;
      const stored = await backend.call('PUT', '/core/scenarios', {
        id, name: 'popup-scenario',
        schema: { nodes: [{ uuid: `task-${id}-pause`, type: 'TIMER', properties: { type: 'TIMER', duration: 'PT2S' } }], edges: [] },
      });
      if (stored.status !== 200 || !stored.body.validated) throw new Error(`storing the scenario: ${JSON.stringify(stored)}`);
      // Run only once the page listens to scenario status.
      const listening = { now: false };
      live.on('websocket', (ws) => ws.on('framesent', (f) => /^SUBSCRIBE[\s\S]*\/user\/queue\/scenario-status/.test(String(f.payload)) && (listening.now = true)));
      await live.goto(`${origin}/ui/brokers`);
      await waitFor('the scenario status subscription', () => listening.now, LIMIT);
      // The page has sent its subscription, but the backend may take it only
      // after a busy machine's moment; a start it announced before that
      // reached no one. A run (two seconds long) is started again until its
      // pop-up shows.
      const runUntilShown = async () => {
        const end = Date.now() + 2 * LIMIT;
        for (let first = true; ; first = false) {
          const run = await backend.call('POST', `/core/scenarios/runs/${id}`);
          if (first && run.status !== 200) throw new Error(`running the scenario: ${JSON.stringify(run)}`);
          try {
            return await toast(live, 'Сценарий запущен', { kind: 'info', ms: 15000 });
          } catch (e) {
            if (Date.now() > end || e.message.startsWith('an error toast')) throw e;
          }
        }
      };
      const shown = await runUntilShown();
      assert(shown.includes('Сценарий popup-scenario был запущен'), `pop-up: ${shown}`);
      const started = live.locator('.zevu-toast', { hasText: 'Сценарий запущен' });
      await started.first().locator('.ant-notification-notice-description').click();
      await live.waitForURL(new RegExp(`/ui/scenarios/list/${id}$`), { timeout: LIMIT });
      await live.locator(`.zevu-scenario-editor[data-scenario="${id}"]`).waitFor({ timeout: LIMIT });
      const done = await toast(live, 'Сценарий успешно завершен');
      assert(done.includes('Сценарий popup-scenario был успешно завершен'), `pop-up: ${done}`);
      await live.screenshot({ path: join(artefacts, 'notifications-scenario-popup.png') });
      await checkAccessibility(live, 'notifications-scenario-popup');
      // By keyboard: the pop-up's own button opens the scenario as well.
      listening.now = false;
      await live.goto(`${origin}/ui/brokers`);
      await waitFor('the scenario status subscription', () => listening.now, LIMIT);
      await runUntilShown();
      const again = live.locator('.zevu-toast', { hasText: 'Сценарий запущен' }).getByRole('button', { name: 'Открыть' });
      await again.first().focus();
      await live.keyboard.press('Enter');
      await live.waitForURL(new RegExp(`/ui/scenarios/list/${id}$`), { timeout: LIMIT });
    });

    assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
