// Browser test of the built pages: Debian's chromium driven by playwright-core
// against the built interface served on loopback. The backend from the build
// is started on a free port when it exists; its operations are reached through
// the test server under the page's own origin, as in a browser deployment.
// The environment is harness.mjs's.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';
import {
  artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, notedToasts, passToasts, startBackend, startPageServer, toast, toastNote, waitFor,
} from './harness.mjs';

// Without the backend, "/core/streams" is a scripted STOMP server: it answers
// CONNECT, records SUBSCRIBE frames and lets a check push frames.
function scriptedStomp() {
  const wss = new WebSocketServer({ noServer: true, handleProtocols: (p) => [...p][0] ?? false });
  const state = { subs: new Map(), sockets: [], protocols: [], connects: [] };
  wss.on('connection', (ws, req) => {
    state.sockets.push(ws);
    state.protocols.push(req.headers['sec-websocket-protocol']);
    ws.on('message', (data) => {
      for (const raw of data.toString().split('\0')) {
        const text = raw.replace(/^[\r\n]+/, '');
        if (!text) continue;
        const [head] = text.split('\n\n');
        const [command, ...lines] = head.split('\n');
        const h = Object.fromEntries(lines.map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1)]));
        if (command === 'CONNECT' || command === 'STOMP') {
          state.connects.push(h);
          ws.send('CONNECTED\nversion:1.2\nheart-beat:0,0\n\n\0');
        } else if (command === 'SUBSCRIBE') state.subs.set(h.destination, { id: h.id, ws });
        if (h.receipt) ws.send(`RECEIPT\nreceipt-id:${h.receipt}\n\n\0`);
      }
    });
  });
  state.push = (destination, body) => {
    const sub = state.subs.get(destination);
    if (!sub) throw new Error(`no subscription to ${destination}`);
    sub.ws.send(`MESSAGE\ndestination:${destination}\nsubscription:${sub.id}\nmessage-id:${Math.random()}\ncontent-type:application/json\n\n${body}\0`);
  };
  state.handle = (req, socket, head) => wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
  return state;
}

const SHELL_BRIDGE = `
  window.__ZEVU_SHELL__ = {
    calls: [],
    invoke(command, args) {
      this.calls.push([command, args]);
      if (command === 'get_app_version') return Promise.resolve('5.2633.15');
      return Promise.resolve(null);
    },
  };`;

async function main() {
  if (!existsSync(join(dist, 'index.html'))) {
    console.log(`the built pages are missing in ${dist}: run npm run build first`);
    process.exit(1);
  }
  mkdirSync(artefacts, { recursive: true });

  let backend = null;
  if (existsSync(backendBin)) {
    backend = await startBackend();
    console.log(`backend ${backendBin} on port ${backend.port}`);
  } else {
    console.log(`SKIP real backend: ${backendBin} is not built; the frame is checked against a stand-in that answers 500 for every operation`);
  }
  const seen = [];
  const stomp = backend ? null : scriptedStomp();
  const server = await startPageServer(backend?.port, seen, stomp);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;

  try {
    await check('the frame boots, shows the broker list area and the error toast of a failed read', async () => {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => /Content Security Policy/i.test(m.text()) && errors.push(m.text()));
      seen.length = 0;
      // The broker list's read reaches the backend, which serves it now; its
      // answer is turned into the failure that an unimplemented read gives.
      await page.route('**/core/brokers', async (r) => {
        await r.fetch();
        await r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"operation not implemented"}' });
      });
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('nav.zevu-side-menu').waitFor({ timeout: LIMIT });
      let entries = [];
      await waitFor('the six side menu entries', async () => (entries = await page.locator('.zevu-menu-entry').allInnerTexts()).length === 6, LIMIT)
        .catch(() => assert(false, `side menu has ${entries.length} entries: ${entries}`));
      await page.locator('#broker-list').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-menu-entry-active').innerText()).trim() !== '', 'the current entry is highlighted');
      // The frame read its start settings from the backend.
      const starts = ['/core/user/settings/theme', '/core/user/settings/lang', '/core/user/settings/search', '/core/user/settings/lock', '/core/user/settings/table', '/core/brokers'];
      await waitFor('the start settings to be read', () => starts.every((path) => seen.includes(`GET ${path}`)), LIMIT)
        .catch(() => assert(false, `not every GET of ${starts.join(', ')} among ${seen.join(', ')}`));
      // The failed read's toast shows the status line as title and the
      // backend's text as description.
      const { title, description } = await toastNote(page, '', { kind: 'error' });
      assert(/^\d{3} \S/.test(title), `toast title "${title}" is not a status line`);
      assert(description.trim().length > 0, 'toast has no description');
      assert(title === '500 Internal Server Error', `title "${title}"`);
      assert(description === 'operation not implemented', `description "${description}"`);
      // One toast per failed address: the same failure is never stacked.
      await waitFor('the broker list\'s failure toast', async () => (await notedToasts(page)).some((n) => n.kind === 'error' && n.key.endsWith('/core/brokers')), LIMIT);
      const failures = (await notedToasts(page)).filter((n) => n.kind === 'error');
      const keys = failures.map((n) => n.key);
      assert(keys.every(Boolean) && !failures.some((n) => n.stacked), `stacked toasts: ${keys.join(' | ')}`);
      assert(keys.some((k) => k.endsWith('/core/brokers')), `no toast for the broker list: ${keys}`);
      await page.waitForFunction(() => !document.querySelector('.ant-notification [class*="-appear"], .ant-notification [class*="-enter"]'), null, { timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'frame-brokers.png'), fullPage: true });
      await checkAccessibility(page, 'frame-brokers-failed-read');
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
      await page.close();
    });

    await check('a 403 inside a screen shows the 403 page, and another menu entry leaves it', async () => {
      const page = await context.newPage();
      await page.route('**/core/brokers', (r) => r.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"forbidden"}' }));
      // A 403 of a frame read (menu, header, start settings) is a toast: the frame stays.
      await page.route('**/core/user/settings/theme', (r) => r.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"no theme for you"}' }));
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('.zevu-status-403').waitFor({ timeout: LIMIT });
      const tt = await toast(page, 'no theme for you', { kind: 'error' });
      assert(tt.includes('403 Forbidden'), `theme toast: ${tt}`);
      const keys = (await notedToasts(page)).map((n) => n.key);
      assert(keys.some((k) => k.endsWith('/core/user/settings/theme')), `the theme toast's key: ${keys}`);
      assert(!keys.some((k) => k.endsWith('/core/brokers')), `a toast for the 403: ${keys}`);
      await checkAccessibility(page, 'frame-403');
      // Another entry that reads no broker list (the dashboard reads it, so it would be refused again).
      await page.locator('a[data-menu="/ui/scenarios"]').click();
      await page.waitForURL(/\/ui\/scenarios/, { timeout: LIMIT });
      await waitFor('the 403 page to go', async () => (await page.locator('.zevu-status-403').count()) === 0, LIMIT).catch(() => {});
      assert((await page.locator('.zevu-status-403').count()) === 0, 'the 403 page stayed');
      await page.close();
    });

    await check('stored SYSTEM language and theme: English, light; the toggles write DARK and RU', async () => {
      const page = await context.newPage();
      const writes = [];
      await page.route('**/core/user/settings/lang', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"lang":"SYSTEM"}' }));
      await page.route('**/core/user/settings/theme', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"theme":"SYSTEM"}' }));
      await page.route('**/core/info', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"version":"5.2.0-SNAPSHOT","released":"2026-01-02T03:04:05Z"}' }));
      await page.route('**/core/user/settings', (r) => {
        if (r.request().method() !== 'PUT') return r.fallback();
        writes.push(r.request().postData());
        return r.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
      });
      await page.goto(`${origin}/`);
      await page.locator('a[data-menu="/"]', { hasText: 'Dashboard' }).waitFor({ timeout: LIMIT });
      assert((await page.evaluate(() => document.documentElement.dataset.theme)) === 'light', 'light theme');
      await page.locator('.zevu-version', { hasText: 'ZeVu v5.2.0' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-version').innerText()) === 'ZeVu v5.2.0', 'version without -SNAPSHOT');
      await checkAccessibility(page, 'frame-dashboard-en-light');
      await page.locator('.zevu-user-menu').click();
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Theme' }).click();
      await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: LIMIT });
      assert((await page.evaluate(() => localStorage.getItem('theme'))) === 'DARK', 'stored theme');
      await page.locator('.zevu-user-menu').click();
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Language' }).click();
      await page.locator('a[data-menu="/"]', { hasText: 'Рабочий стол' }).waitFor({ timeout: LIMIT });
      await waitFor('the two settings writes', () => writes.length === 2, LIMIT);
      assert(writes[0] === '{"theme":"DARK"}' && writes[1] === '{"lang":"RU"}', `writes: ${writes}`);
      await page.screenshot({ path: join(artefacts, 'frame-dark.png') });
      await checkAccessibility(page, 'frame-dashboard-dark');
      await page.evaluate(() => localStorage.removeItem('theme'));
      await page.close();
    });

    if (stomp) {
      await check('the live channel subscribes to the three user queues and shows a broker status toast', async () => {
        const page = await context.newPage();
        stomp.subs.clear();
        await page.goto(`${origin}/ui/brokers`);
        await waitFor('three subscriptions', () => stomp.subs.size === 3, LIMIT);
        assert(['/user/queue/scenario-status', '/user/queue/broker-status', '/user/queue/notifications'].every((d) => stomp.subs.has(d)), `subscriptions: ${[...stomp.subs.keys()]}`);
        assert(stomp.protocols.at(-1) === 'v12.stomp, v11.stomp, v10.stomp', `sub-protocols: ${stomp.protocols.at(-1)}`);
        assert(!('Authorization' in stomp.connects.at(-1)), 'no authorization without a token');
        // Without a backend the page's reads fail, each with its toast: not this check's.
        await waitFor('the broker list\'s failure toast', async () => (await notedToasts(page)).some((n) => n.key.endsWith('/core/brokers')), LIMIT);
        await passToasts(page);
        const before = seen.filter((s) => s === 'GET /core/brokers').length;
        stomp.push('/user/queue/broker-status', JSON.stringify({ type: 'BROKER_STATUS', payload: { brokerName: 'main', brokerType: 'KAFKA', status: 'RUNNING' }, timestamp: '2026-01-02T03:04:05Z' }));
        const text = await toast(page, 'Статус брокера main(KAFKA) был изменён на RUNNING');
        assert(text.includes('Статус брокера изменился'), `toast: ${text}`);
        await waitFor('the broker list re-read', () => seen.filter((s) => s === 'GET /core/brokers').length > before, LIMIT);
        const sockets = stomp.connects.length;
        await page.locator('.zevu-toast-success', { hasText: 'Статус брокера изменился' }).first().click();
        await page.waitForURL(`${origin}/ui/brokers/kafka/main`, { timeout: LIMIT });
        await page.locator('a[data-menu="/ui/scenarios"]').click();
        await page.waitForURL(`${origin}/ui/scenarios/list`, { timeout: LIMIT });
        assert(stomp.connects.length === sockets, 'navigation opened another live connection');
        await page.close();
      });
    }

    await check('the header search loads its lists when opened and lists the matches', async () => {
      const page = await context.newPage();
      // Its labels are the Russian ones: the stored language says so.
      await page.route('**/core/user/settings/lang', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"lang":"RU"}' }));
      const asked = [];
      const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
      await page.route('**/core/brokers', (r) => (asked.push('brokers'), r.fulfill(json([{ name: 'main', type: 'KAFKA' }]))));
      await page.route('**/core/favorites', (r) => (asked.push('favorites'), r.fulfill(json([
        { brokerName: 'main', brokerType: 'KAFKA', type: 'TOPIC', resourceName: 'orders-topic' },
        { brokerName: 'gone', brokerType: 'KAFKA', type: 'TOPIC', resourceName: 'orders-old' },
      ]))));
      await page.route('**/core/templates', (r) => (asked.push('templates'), r.fulfill(json([
        { id: 1, name: 'Order created', queue: { name: 'orders-topic', brokerName: 'main', brokerType: 'KAFKA', isActive: true } },
      ]))));
      // The help page reads none of the lists (the dashboard shows favourites and templates itself).
      await page.goto(`${origin}/ui/faq`);
      await page.locator('[data-screen="faq"]').waitFor({ timeout: LIMIT });
      assert(!asked.includes('favorites') && !asked.includes('templates'), `read before opening: ${asked}`);
      await page.locator('button[aria-label="Поиск"]').click();
      await page.locator('.zevu-header-search input').fill('ORDER');
      await page.locator('.zevu-search-panel .zevu-search-result', { hasText: 'orders-topic' }).first().waitFor({ timeout: LIMIT });
      const items = await page.locator('.zevu-search-panel .zevu-search-result').allInnerTexts();
      assert(items.length === 2 && items.some((i) => i.startsWith('Order created')) && !items.some((i) => i.includes('orders-old')), `items: ${items}`);
      await checkAccessibility(page, 'frame-header-search');
      await page.locator('.zevu-header-search input').fill('nothing-like-this');
      await page.locator('.zevu-search-nothing', { hasText: 'Ничего не найдено' }).waitFor({ timeout: LIMIT });
      const hint = await page.locator('.zevu-search-nothing').innerText();
      assert(hint.includes('Хотите поискать сообщение по слову "nothing-like-this" в вашем избранном?'), `hint: ${hint}`);
      // Escape closes the search and gives the focus back to its button.
      await page.keyboard.press('Escape');
      await page.locator('.zevu-search-panel').waitFor({ state: 'detached', timeout: LIMIT });
      await waitFor('the focus back on the search button', () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Поиск'), LIMIT);
      await page.close();
    });

    await check('the New-Year switch and snow follow the season and the stored choice', async () => {
      // The tests' browsers start their pages with the decoration off
      // (harness.mjs), whatever the date: no snow is drawn under them.
      const plain = await context.newPage();
      await plain.goto(`${origin}/`);
      await plain.locator('[data-screen="dashboard"]').waitFor({ timeout: LIMIT });
      assert((await plain.locator('.zevu-snow').count()) === 0, 'snow on a page of the tests\' browser');
      assert((await plain.evaluate(() => localStorage.getItem('isActiveNYTheme'))) === 'false', 'the decoration not off in the tests\' browser');
      await plain.close();
      // A browser of its own, whose pages find the decoration as a user's
      // first visit does.
      const own = await launchBrowser({ newYear: true });
      try {
        const page = await own.context.newPage();
        await page.goto(`${origin}/`);
        await page.locator('[data-screen="dashboard"]').waitFor({ timeout: LIMIT });
        const inSeason = await page.evaluate(() => {
          const d = new Date();
          return (d.getMonth() === 11 && d.getDate() >= 15) || (d.getMonth() === 0 && d.getDate() <= 15);
        });
        if (!inSeason) {
          assert((await page.locator('.zevu-ny-switch').count()) === 0 && (await page.locator('.zevu-snow').count()) === 0, 'decoration outside the season');
        } else {
          await page.locator('.zevu-snow').waitFor({ timeout: LIMIT });
          assert((await page.evaluate(() => localStorage.getItem('isActiveNYTheme'))) === 'true', 'first visit stores true');
          await page.locator('.zevu-ny-switch').click();
          await page.locator('.zevu-snow').waitFor({ state: 'detached', timeout: LIMIT });
          assert((await page.evaluate(() => localStorage.getItem('isActiveNYTheme'))) === 'false', 'switching off stores false');
          await page.reload();
          await page.locator('.zevu-ny-switch').waitFor({ timeout: LIMIT });
          assert((await page.locator('.zevu-snow').count()) === 0, 'stays off after reload');
          await page.evaluate(() => localStorage.removeItem('isActiveNYTheme'));
        }
        await page.close();
      } finally {
        await own.close();
      }
    });

    await check('an unknown address ends on /ui/404', async () => {
      const page = await context.newPage();
      await page.goto(`${origin}/nothing`);
      await page.waitForURL(`${origin}/ui/404`, { timeout: LIMIT });
      await page.locator('.zevu-status-404').waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'frame-404');
      await page.close();
    });

    await check('every route shows its own page title in the header, in Russian and in English, never its route id', async () => {
      // address, Russian title, English title ('' for a page that draws nothing)
      const TITLES = [
        ['/', 'Рабочий стол', 'Dashboard'],
        ['/ui/scenarios/monitoring', 'Сценарии', 'Scenarios'],
        ['/ui/scenarios/list', 'Сценарии', 'Scenarios'],
        ['/ui/scenarios/list/7', 'Сценарии', 'Scenarios'],
        ['/ui/scenarios/list/7/history', 'История запуска', 'Run history'],
        ['/ui/scenarios/list/7/versions', 'Версии', 'Versions'],
        ['/ui/scenarios/connections', 'Сценарии', 'Scenarios'],
        ['/ui/api-client', 'API клиент', 'API Client'],
        ['/ui/brokers', 'Брокеры', 'Brokers'],
        ['/ui/management/brokers-list', 'Управление', 'Management'],
        ['/ui/management/all-users-actions', 'Управление', 'Management'],
        ['/ui/ai-settings', 'AI провайдеры', 'AI providers'],
        ['/ui/profile', 'Профиль', 'Profile'],
        ['/ui/profile/3', 'Профиль', 'Profile'],
        ['/ui/faq', 'Вопросы и ответы', 'Questions and answers'],
        ['/ui/notifications', 'Уведомления', 'Notifications'],
        ['/ui/actions', 'Недавние действия', 'Recent actions'],
        ['/sharedMessage', '', ''],
      ];
      const IDS = /^(dashboard|scenario[\w-]*|database-connections|api-client|ai-settings|profile|faq|notifications|actions|shared-message|management[\w-]*)$/;
      for (const [lang, column] of [['RU', 1], ['EN', 2]]) {
        const page = await context.newPage();
        await page.route('**/core/user/settings/lang', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ lang }) }));
        const wrong = [];
        for (const row of TITLES) {
          await page.goto(`${origin}${row[0]}`);
          await page.locator('nav.zevu-side-menu').waitFor({ timeout: LIMIT });
          await page.locator('a[data-menu="/"]', { hasText: column === 1 ? 'Рабочий стол' : 'Dashboard' }).waitFor({ timeout: LIMIT });
          const slot = page.locator('#page-header-title-container');
          const want = row[column];
          if (want) await waitFor(`the title of ${row[0]}`, async () => (await slot.innerText()).trim() === want, LIMIT).catch(() => {});
          else await page.locator('[data-screen="shared-message"]').waitFor({ state: 'attached', timeout: LIMIT });
          const got = (await slot.innerText()).trim();
          if (got !== want || IDS.test(got)) wrong.push(`${row[0]}: "${got}", not "${want}"`);
          if (lang === 'RU') await checkAccessibility(page, `route${row[0] === '/' ? '-dashboard' : row[0].replace(/\//g, '-')}`);
          if (['/ui/notifications', '/ui/faq', '/ui/actions', '/ui/profile', '/sharedMessage'].includes(row[0])) {
            await page.screenshot({ path: join(artefacts, `title-${lang.toLowerCase()}${row[0].replace(/\//g, '-')}.png`), clip: { x: 0, y: 0, width: 1440, height: 120 } });
          }
        }
        assert(wrong.length === 0, `${lang} titles:\n${wrong.join('\n')}`);
        await page.close();
      }
    });

    await check('a shared-message link stores the message and sends on to its page; one naming no page stays, drawing nothing', async () => {
      const page = await context.newPage();
      await page.goto(`${origin}/sharedMessage?streamName=orders&brokerName=main&seq=9&offset=`);
      await page.waitForURL(`${origin}/ui/brokers/nats/main/all-streams/orders/messages?seq=9`, { timeout: LIMIT });
      const stored = await page.evaluate(() => localStorage.getItem('sharedMessage'));
      assert(stored === '{"brokerName":"main","streamName":"orders","seq":"9"}', `stored: ${stored}`);
      await page.goto(`${origin}/sharedMessage?brokerName=main`);
      await page.locator('[data-screen="shared-message"]').waitFor({ state: 'attached', timeout: LIMIT });
      assert(new URL(page.url()).pathname === '/sharedMessage', `went on to ${page.url()}`);
      assert((await page.locator('[data-screen="shared-message"]').innerHTML()) === '', 'the page draws something');
      await page.evaluate(() => localStorage.removeItem('sharedMessage'));
      await page.close();
    });

    await check('inside the shell: hash addresses, the shell version, "Логи" and no logout', async () => {
      const page = await context.newPage();
      // Its labels are the Russian ones: the stored language says so.
      await page.route('**/core/user/settings/lang', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"lang":"RU"}' }));
      await page.addInitScript(SHELL_BRIDGE);
      await page.goto(`${origin}/index.html#/ui/brokers`);
      await page.locator('#broker-list').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-version').waitFor({ timeout: LIMIT });
      const version = await page.locator('.zevu-version').innerText();
      assert(version === 'ZeVu v5.2633.15', `version "${version}"`);
      assert((await page.locator('.zevu-menu-entry').count()) === 6, 'six menu entries');
      await page.locator('.zevu-user-menu').click();
      await page.locator('.ant-dropdown-menu').waitFor({ timeout: LIMIT });
      const items = await page.locator('.ant-dropdown-menu-item').allInnerTexts();
      assert(items.includes('Логи'), `user menu: ${items}`);
      await checkAccessibility(page, 'frame-shell-user-menu');
      assert(!items.some((i) => /Выйти|Профиль/.test(i)), `user menu: ${items}`);
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Логи' }).click();
      const calls = await page.evaluate(() => window.__ZEVU_SHELL__.calls.map((c) => c[0]));
      assert(calls.includes('get_app_version') && calls.includes('open_logs_folder'), `shell calls: ${calls}`);
      await page.locator('a[data-menu="/ui/scenarios"]').click();
      await page.waitForURL(/#\/ui\/scenarios\/list$/, { timeout: LIMIT });
      await page.close();
    });

    await check('the splash page changes its status line and shows the version', async () => {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
      await page.goto(`${origin}/loading.html`);
      assert((await page.title()) === 'ZeVu is loading...', 'title');
      const text = page.locator('#loadingText');
      await page.waitForFunction(() => document.getElementById('loadingText').classList.contains('show'), null, { timeout: LIMIT });
      const texts = await page.evaluate(() => window.zevuSplash.texts);
      assert(texts.length === 40, `${texts.length} texts`);
      assert(texts.includes(await text.innerText()), 'status line shows one of the texts');
      assert((await page.locator('#versionInfo').innerText()) === 'v1.0.0', 'version outside the shell');
      await page.locator('#loadingAnimation svg').waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'splash');
      // The same text is never drawn twice in a row.
      const repeats = await page.evaluate(() => {
        let prev = window.zevuSplash.pick();
        let n = 0;
        for (let i = 0; i < 2000; i++) {
          const next = window.zevuSplash.pick();
          if (next === prev) n++;
          prev = next;
        }
        return n;
      });
      assert(repeats === 0, `${repeats} repeats`);
      await page.screenshot({ path: join(artefacts, 'splash.png') });
      assert(errors.length === 0, `errors: ${errors.join('; ')}`);
      await page.close();

      const shell = await context.newPage();
      await shell.addInitScript(SHELL_BRIDGE);
      await shell.goto(`${origin}/loading.html`);
      await shell.waitForFunction(() => document.getElementById('versionInfo').textContent === 'v5.2633.15', null, { timeout: LIMIT });
      await shell.close();
    });
  } finally {
    await browser.close();
    server.close();
    if (backend) await backend.stop();
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
