// Browser test of the ActiveMQ Artemis pages: overview and details; the
// address list (both routing types made, switches, delete blocked while its
// box is cleared); an address's queues (one made with options, pause,
// resume, disable); the queue's tabs with the durable filter; a message
// shared (the backend refuses) and a shared link opened; the pinned send
// drawer; a consumer closed. In Debian's chromium against the built pages, the real backend
// and the Jolokia fake of the peer harness (Debian has no Artemis), which
// the test fills through its control interface.
//
// Nothing here is skipped: without the backend, the peer starter or the
// fake, the test fails with the reason.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, backendBin, check, checkAccessibility as a11y, chooseOption, dist, finish, launchBrowser, LIMIT, MESSAGE_WINDOWS, paneFitsWindows, rowActionsInView, rowMenuClosesOnEscape, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const BROKER = 'a1';
const ONLY = process.env.ZEVU_ARTEMIS_ONLY ? new RegExp(process.env.ZEVU_ARTEMIS_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);
const base = (origin) => `${origin}/ui/brokers/artemis/${BROKER}`;
const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

/** The open drawer has slid fully into the window and its editors have loaded. */
async function drawerShown(page) {
  await page.locator('.ant-drawer-open .monaco-editor').first().waitFor({ timeout: LIMIT });
  await page.waitForFunction(() => {
    const w = document.querySelector('.ant-drawer-open .ant-drawer-content-wrapper');
    return w && Math.abs(w.getBoundingClientRect().right - window.innerWidth) < 1;
  }, null, { timeout: LIMIT, polling: 100 });
}
async function choose(page, scope, field, label) {
  await chooseOption(page, scope.locator('.ant-select', { has: page.getByLabel(field, { exact: true }) }).first(), label);
}
async function call(backend, method, path, body, ok = [200, 201, 204]) {
  const r = await backend.call(method, path, body);
  if (!ok.includes(r.status)) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}
async function rowAction(page, table, name, item) {
  const row = page.locator(`${table} tr`, { has: page.locator('a', { hasText: new RegExp(`^${name}$`) }) });
  await row.waitFor({ timeout: LIMIT });
  await row.getByRole('button', { name: `Действия: ${name}` }).click();
  await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: item }).click();
  return row;
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['jolokia']), startBackend()]);
  const fakeHost = new URL(peers.jolokia.url.replace(/^tcp:/, 'http:')).hostname;
  const fake = async (path, body) => {
    const r = await fetch(`http://${fakeHost}:8161${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`fake ${path}: ${r.status} ${await r.text()}`);
    return r.json().catch(() => null);
  };
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  try {
    await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
    await call(backend, 'POST', '/core/brokers/management', { type: 'ARTEMIS', name: BROKER, url: peers.jolokia.url, username: peers.jolokia.user, password: peers.jolokia.password });
    await call(backend, 'POST', `/core/artemis/addresses/${BROKER}/orders`, ['ANYCAST']);
    await call(backend, 'POST', `/core/artemis/queues/${BROKER}/orders/orders?routingType=ANYCAST&durable=true`);
    await fake('/_fake/messages', { address: 'orders', queue: 'orders', count: 3, body: '{"durable":{n}}', durable: true });
    await fake('/_fake/messages', { address: 'orders', queue: 'orders', count: 2, body: '{"plain":{n}}', durable: false });
    await fake('/_fake/state', {
      consumers: [{ consumerID: 7, connectionID: 'conn-1', sessionID: 'sess-1', queueName: 'orders', browseOnly: false, creationTime: Date.now(), deliveringCount: 0 }],
      connections: [{ connectionID: 'conn-1', clientAddress: '/127.0.0.1:51234', creationTime: Date.now(), implementation: 'RemotingConnectionImpl', sessionCount: 1 }],
      sessions: [{ connectionID: 'conn-1', sessionID: 'sess-1', principal: 'app', consumerCount: 1, creationTime: Date.now(), metadata: {} }],
      producers: [{ connectionID: 'conn-1', sessionID: 'sess-1', destination: 'orders::orders', msgSent: 12 }],
    });

    await run('the overview and the details tabs', async () => {
      await openScreen(page, `${base(origin)}/broker`);
      await page.locator('[data-screen="artemis-broker"] [data-stat="version"]').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'artemis-broker.png') });
      await a11y(page, 'artemis-broker');
      for (const [tab, screen] of [['', 'artemis-connections'], ['/sessions', 'artemis-sessions'], ['/produsers', 'artemis-producers'], ['/settings', 'artemis-broker-settings']]) {
        await openScreen(page, `${base(origin)}/broker/info${tab}`);
        // Each list holds what the fake was given: the connection, its session, its producer.
        await page.locator(`[data-screen="${screen}"] tbody tr.ant-table-row`, { hasText: screen === 'artemis-broker-settings' ? '' : /conn-1|sess-1/ }).first().waitFor({ timeout: LIMIT });
        await settle(page);
        await page.screenshot({ path: join(artefacts, `${screen}.png`) });
        await a11y(page, screen);
        await paneFitsWindows(page, screen);
      }
    });

    await run('"Создание адреса": "MULTICAST, ANYCAST" sends both types; the list shows it', async () => {
      await openScreen(page, `${base(origin)}/all-addresses`);
      await page.getByRole('button', { name: 'Добавить адрес' }).click();
      await page.waitForURL(/create-address$/, { timeout: LIMIT });
      const form = page.locator('[data-screen="artemis-create-address"]');
      await form.getByLabel('Имя', { exact: true }).fill('both');
      await choose(page, form, 'Тип', 'MULTICAST, ANYCAST');
      await page.screenshot({ path: join(artefacts, 'artemis-create-address.png') });
      await a11y(page, 'artemis-create-address');
      const from = seen.length;
      await form.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Успешно создан адрес');
      await page.waitForURL(/all-addresses\?|all-addresses$/, { timeout: LIMIT });
      const sent = JSON.parse(bodies.get(calls(seen, from, /^POST \/core\/artemis\/addresses\/a1\/both$/)[0]));
      assert(JSON.stringify(sent) === '["MULTICAST","ANYCAST"]', `types: ${JSON.stringify(sent)}`);
      const row = page.locator('.zevu-artemis-address-table tr', { has: page.locator('a', { hasText: /^both$/ }) });
      await row.waitFor({ timeout: LIMIT });
      assert((await row.innerText()).includes('MULTICAST, ANYCAST') || (await row.innerText()).includes('ANYCAST, MULTICAST'), `row: ${await row.innerText()}`);
      await page.screenshot({ path: join(artefacts, 'artemis-addresses.png') });
      await a11y(page, 'artemis-addresses');
      await paneFitsWindows(page, 'artemis-addresses');
    });

    await run('an address\'s switches are stored; pause and resume', async () => {
      await openScreen(page, `${base(origin)}/all-addresses`);
      await page.waitForURL(/onlyManagements=false/, { timeout: LIMIT });
      const from = seen.length;
      await page.getByRole('switch', { name: 'Только непустые' }).click();
      await page.waitForURL(/onlyNotEmpty=true/, { timeout: LIMIT });
      await waitFor('the stored switch', () => calls(seen, from, /^PUT \/core\/user\/settings$/).length > 0, LIMIT);
      const stored = JSON.parse(bodies.get(calls(seen, from, /^PUT \/core\/user\/settings$/)[0]));
      assert(stored.searchSettings?.artemisSearchSettings?.onlyNotEmpty === true, `stored: ${JSON.stringify(stored.searchSettings)}`);
      await page.getByRole('switch', { name: 'Только непустые' }).click();
      await rowAction(page, '.zevu-artemis-address-table', 'orders', 'Приостановить адрес');
      await toast(page, 'Успешно остановлен адрес');
      await rowAction(page, '.zevu-artemis-address-table', 'orders', 'Возобновить адрес');
      await toast(page, 'Успешно возобновлен адрес');
    });

    await run('"Создание очереди" with options; pause, resume, disable from the list', async () => {
      await openScreen(page, `${base(origin)}/all-addresses/both/all-queues`);
      await page.getByRole('button', { name: 'Добавить очередь' }).click();
      await page.waitForURL(/create-queue$/, { timeout: LIMIT });
      const form = page.locator('[data-screen="artemis-create-queue"]');
      await form.getByLabel('Имя', { exact: true }).fill('opts');
      await choose(page, form, 'Тип', 'ANYCAST');
      await form.getByLabel('Максимальное кол-во потребителей').fill('5');
      await form.getByRole('checkbox', { name: 'Последнее значение' }).check();
      await form.getByLabel(/^Ключ последнего значения/).fill('key1');
      await page.screenshot({ path: join(artefacts, 'artemis-create-queue.png') });
      await a11y(page, 'artemis-create-queue');
      const from = seen.length;
      await form.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Успешно создана очередь');
      const made = calls(seen, from, /^POST \/core\/artemis\/queues\/a1\/both\/opts\?/)[0];
      const q = new URL(`http://x${made.split(' ')[1]}`).searchParams;
      assert(q.get('routingType') === 'ANYCAST' && q.get('maxConsumers') === '5' && q.get('lastValue') === 'true' && q.get('lastValueKey') === 'key1' && q.get('durable') === 'true', `query: ${made}`);
      await page.waitForURL(/all-queues(\?|$)/, { timeout: LIMIT });
      await rowAction(page, '.zevu-artemis-queue-table', 'opts', 'Приостановить очередь');
      await toast(page, 'Успешно остановлена очередь');
      await rowAction(page, '.zevu-artemis-queue-table', 'opts', 'Возобновить очередь');
      await toast(page, 'Успешно возобновлена очередь');
      await rowAction(page, '.zevu-artemis-queue-table', 'opts', 'Отключить очередь');
      await toast(page, 'Успешно отключена очередь');
      const row = page.locator('.zevu-artemis-queue-table tr', { has: page.locator('a', { hasText: /^opts$/ }) });
      await waitFor('the queue shown disabled', async () => (await row.locator('td').nth(7).innerText()) === 'Нет', LIMIT);
      await page.screenshot({ path: join(artefacts, 'artemis-queues.png') });
      await a11y(page, 'artemis-queues');
      await paneFitsWindows(page, 'artemis-queues');
      // In the tests' own window (1440 px) the pane has room for every column title whole.
      let cut = [];
      await waitFor('every column title whole at 1440 px', async () => (cut = await page.locator('.zevu-artemis-queue-table thead th').evaluateAll((ths) => ths.filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.textContent))).length === 0, LIMIT)
        .catch((e) => assert(false, `${e.message}: ${cut}`));
      // A title cut short in its column (a narrower window) still shows whole on hover.
      const titles = await page.locator('.zevu-artemis-queue-table thead th[title]').evaluateAll((ths) => ths.map((th) => th.getAttribute('title')));
      assert(['Количество сообщений', 'Тип маршрутизации', 'Приостановлена'].every((t) => titles.includes(t)), `column titles on hover: ${JSON.stringify(titles)}`);
    });

    // The list's read still under way when the form's change is made (a busy machine): its answer, from
    // before the change, is not the list the page shows after it. The first read is answered by the backend
    // at once, but handed to the page only once the change has been made.
    await run('an address or a queue made while the list\'s read is still under way shows in the list', async () => {
      for (const c of [
        { list: '/all-addresses', read: /\/core\/artemis\/addresses\/a1(\?|$)/, add: 'Добавить адрес', form: 'artemis-create-address', made: 'Успешно создан адрес', table: '.zevu-artemis-address-table' },
        { list: '/all-addresses/held/all-queues', read: /\/core\/artemis\/queues\/a1\/held(\?|$)/, add: 'Добавить очередь', form: 'artemis-create-queue', made: 'Успешно создана очередь', table: '.zevu-artemis-queue-table' },
      ]) {
        let answered;
        const fetched = new Promise((r) => (answered = r));
        let release;
        const made = new Promise((r) => (release = r));
        let held = false;
        const hold = async (route) => {
          if (held || route.request().method() !== 'GET') return route.fallback();
          held = true;
          const answer = await route.fetch();
          answered();
          await made;
          await route.fulfill({ response: answer });
        };
        const pattern = (u) => c.read.test(new URL(u).pathname + new URL(u).search);
        await page.route(pattern, hold);
        try {
          await page.goto(`${base(origin)}${c.list}`);
          await fetched;
          await page.getByRole('button', { name: c.add }).click();
          const form = page.locator(`[data-screen="${c.form}"]`);
          await form.getByLabel('Имя', { exact: true }).fill('held');
          await choose(page, form, 'Тип', 'ANYCAST');
          await form.getByRole('button', { name: 'Применить' }).click();
          await toast(page, c.made);
          release();
          await page.locator(`${c.table} tr`, { has: page.locator('a', { hasText: /^held$/ }) }).waitFor({ timeout: LIMIT });
        } finally {
          release();
          await page.unroute(pattern, hold);
        }
      }
    });

    await run('"Сообщения" starts with "Устойчивое" on: only durable messages until it is cleared', async () => {
      await openScreen(page, `${base(origin)}/all-addresses/orders/all-queues/orders/messages`);
      await page.waitForURL(/durable=true/, { timeout: LIMIT });
      assert(new URL(page.url()).searchParams.get('searchDepth') === '5000', `depth: ${page.url()}`);
      const tab = page.locator('[data-screen="artemis-queue-messages"]');
      const rows = tab.locator('[role="row"]');
      await waitFor('the durable messages', async () => (await rows.count()) === 4, LIMIT);
      await page.getByRole('button', { name: 'Фильтр' }).click();
      const box = page.getByRole('checkbox', { name: 'Устойчивое' });
      assert(await box.isChecked(), '"Устойчивое" starts cleared');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'artemis-queue-messages.png') });
      await a11y(page, 'artemis-queue-messages');
      await rowActionsInView(page, tab, 'artemis-queue-messages');
      // In both window sizes "Устойчивое" stays on the fields' line, and the two buttons keep to one line of their own or that one.
      const panel = tab.locator('.zevu-size-date-filter');
      try {
        for (const size of MESSAGE_WINDOWS) {
          await page.setViewportSize(size);
          let seen = null;
          await waitFor(`the filter's lines at ${size.width}`, async () => {
            seen = await panel.evaluate((form) => {
              const mid = (el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2);
              const box = form.querySelector('.ant-checkbox-wrapper');
              const inputs = [...form.querySelectorAll('.ant-select-selector, .ant-input')];
              const buttons = [...form.querySelectorAll('.zevu-size-date-filter-buttons button')];
              // The middles of what shares a line differ by a pixel or two (a date field is a little taller than the select).
              const spread = (els) => Math.max(...els.map(mid)) - Math.min(...els.map(mid));
              return {
                window: window.innerWidth, fieldsLine: spread([...inputs, box]), buttonsLine: spread(buttons),
                right: Math.max(...[box, ...buttons].map((el) => el.getBoundingClientRect().right)), panelRight: form.getBoundingClientRect().right,
              };
            });
            return seen.window === size.width && seen.fieldsLine <= 4 && seen.buttonsLine <= 4 && seen.right <= seen.panelRight;
          }, LIMIT).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
          });
        }
      } finally {
        await page.setViewportSize(MESSAGE_WINDOWS[0]);
      }
      // The box follows the address, which changes just after the click.
      await box.click();
      await page.waitForURL(/durable=false/, { timeout: LIMIT });
      await waitFor('the box cleared', async () => !(await box.isChecked()), LIMIT);
      // Without the durable filter the two non-durable messages are listed too.
      await waitFor('the read without the durable filter', () => seen.some((x) => /GET \/core\/artemis\/messages\/a1\/orders\/orders\?.*durable=false/.test(x)), LIMIT);
      await waitFor('the non-durable messages listed', async () => (await rows.count()) !== 4, LIMIT);
    });

    await run('a message row\'s menu closes with Escape; "Поделиться сообщением" sends the message\'s link and shows the backend\'s refusal; the link opens the message', async () => {
      await openScreen(page, `${base(origin)}/all-addresses/orders/all-queues/orders/messages`);
      const tab = page.locator('[data-screen="artemis-queue-messages"]');
      const first = tab.locator('[data-mt-row]').first();
      await first.waitFor({ timeout: LIMIT });
      const id = await first.getAttribute('data-mt-row');
      const menu = tab.getByRole('button', { name: `Действия с сообщением ${id}`, exact: true });
      await rowMenuClosesOnEscape(page, menu, 'Скопировать в буфер');
      await menu.click();
      const share = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Поделиться сообщением' });
      await share.waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'artemis-message-row-menu.png') });
      await share.click();
      const dialog = page.locator('.zevu-share-message');
      await dialog.getByLabel('Пользователи').waitFor({ timeout: LIMIT });
      await dialog.locator('.ant-select').click();
      const option = page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option').first();
      await option.waitFor({ timeout: LIMIT });
      await option.click();
      await dialog.locator('.ant-modal-title').click();
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'artemis-share-message.png') });
      await a11y(page, 'artemis-share-message');
      const from = seen.length;
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'unimplemented', { kind: 'error' });
      const sent = JSON.parse(bodies.get(calls(seen, from, /^POST \/core\/kafka\/messages\/share$/)[0]));
      const link = `${origin}/sharedMessage?brokerName=${BROKER}&addressName=orders&queueName=orders&id=${id}`;
      assert(sent.link === link && sent.userDtos?.length === 1, `shared: ${JSON.stringify(sent)}`);
      await dialog.getByRole('button', { name: 'Отмена' }).click();
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.goto(link);
      await page.waitForURL(new RegExp(`/all-queues/orders/messages\\?id=${id}`), { timeout: LIMIT });
      const shared = page.locator('.zevu-artemis-shared-message');
      await shared.locator('.monaco-editor .view-line', { hasText: 'durable' }).first().waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'artemis-shared-message.png') });
      await a11y(page, 'artemis-shared-message');
      await page.keyboard.press('Escape');
      await shared.waitFor({ state: 'hidden', timeout: LIMIT });
      assert((await page.evaluate(() => localStorage.getItem('sharedMessage'))) === null, 'the record stayed');
    });

    await run('a queue\'s other tabs and the send drawer', async () => {
      for (const [tab, screen, sel] of [
        ['', 'artemis-queue-overview', '[data-stat="id"]'],
        ['/consumers', 'artemis-queue-consumers', '[data-screen="artemis-queue-consumers"]'],
        ['/settings', 'artemis-queue-settings', '[data-screen="artemis-queue-settings"]'],
        ['/templates', 'artemis-queue-templates', '.ant-tabs-tabpane-active'],
      ]) {
        await openScreen(page, `${base(origin)}/all-addresses/orders/all-queues/orders${tab}`);
        await page.locator(sel).first().waitFor({ timeout: LIMIT });
        await settle(page);
        await page.screenshot({ path: join(artefacts, `${screen}.png`) });
        await a11y(page, screen);
        await paneFitsWindows(page, screen);
      }
      await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
      const drawer = page.locator('.ant-drawer-open').last();
      await drawer.getByText('Тело').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await drawerShown(page);
      await page.screenshot({ path: join(artefacts, 'artemis-send.png') });
      await a11y(page, 'artemis-send');
      // Pinned, the drawer stays open after a send and keeps what was typed;
      // unpinned, the next send closes it. Both messages reach the queue.
      await drawer.getByRole('button', { name: 'Закрепить' }).click();
      await drawer.getByRole('button', { name: 'Открепить' }).waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor').first().click();
      await page.keyboard.press('Control+A');
      // Inserted whole: typed key by key, the editor's closing of brackets
      // and quotes depends on how fast each key is drawn.
      await page.keyboard.insertText('{"pinned":1}');
      const send = drawer.getByRole('button', { name: 'Отправить сообщение' }).last();
      await send.click();
      await toast(page, 'Успешная отправка сообщения');
      assert(await drawer.isVisible(), 'the pinned drawer closed after the send');
      const kept = await drawer.locator('.monaco-editor .view-lines').first().innerText();
      assert(kept.replace(/\s/g, '') === '{"pinned":1}', `the pinned drawer lost its body: ${kept}`);
      await drawer.getByRole('button', { name: 'Открепить' }).click();
      await send.click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('both sends in the queue', async () => {
        const got = await call(backend, 'GET', `/core/artemis/messages/${BROKER}/orders/orders?page=1&perPage=100&durable=false`);
        return (got.messages ?? []).filter((m) => String(m.body).includes('"pinned":1')).length === 2;
      }, LIMIT);
    });

    await run('"Закрыть потребителя" asks and closes the consumer', async () => {
      await openScreen(page, `${base(origin)}/consumers`);
      const row = page.locator('.zevu-artemis-consumers tbody tr', { hasText: 'sess-1' });
      await row.waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'artemis-consumers.png') });
      await a11y(page, 'artemis-consumers');
      await paneFitsWindows(page, 'artemis-consumers');
      await row.getByRole('button', { name: /^Закрыть потребителя/ }).click();
      await page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите закрыть потребителя?' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-confirm .ant-btn-primary').click();
      await toast(page, 'Потребитель успешно закрыт');
      await row.waitFor({ state: 'detached', timeout: LIMIT });
    });

    await run('"Удалить адрес": blocked while "Удалить адрес содержащий очереди" is cleared, as it starts', async () => {
      await openScreen(page, `${base(origin)}/all-addresses`);
      await rowAction(page, '.zevu-artemis-address-table', 'both', 'Удалить адрес');
      const dialog = page.locator('.zevu-artemis-delete-address');
      const box = dialog.getByRole('checkbox', { name: 'Удалить адрес содержащий очереди' });
      await box.waitFor({ timeout: LIMIT });
      const ok = dialog.getByRole('button', { name: 'Подтвердить' });
      assert(!(await box.isChecked()) && (await ok.isDisabled()), 'the dialog can delete with the box cleared');
      await box.check();
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'artemis-delete-address.png') });
      await a11y(page, 'artemis-delete-address');
      const from = seen.length;
      await ok.click();
      await toast(page, 'Успешно удален адрес');
      assert(calls(seen, from, /^DELETE \/core\/artemis\/addresses\/a1\/both\?forceDelete=true$/).length === 1, `delete: ${seen.slice(from)}`);
    });

    await run('no page errors', async () => assert(errors.length === 0, errors.join('\n')));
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
