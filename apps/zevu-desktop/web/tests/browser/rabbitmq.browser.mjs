// Browser test of the RabbitMQ pages: the broker's overview, connections
// (one closed), channels and settings; the queue list with its switches,
// the creation form (classic, quorum and stream queues, the flags'
// interlock, extra rows), clearing and deleting; sends to a queue and to an
// exchange found again in "Сообщения" with its filter; a message shared
// (the backend refuses) and a shared link opened; bindings made and
// removed; the exchanges; the consumers. In Debian's chromium against the
// built pages, the real backend and rabbitmq-server started by the peer
// harness; an AMQP consumer of our own (amqp.mjs) holds a connection.
//
// Nothing here is skipped: without the backend, the peer starter or a
// server that comes up, the test fails with the reason.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { consume, publish } from './amqp.mjs';
import { artefacts, assert, assertSoon, backendBin, check, checkAccessibility as a11y, chooseOption, dist, finish, launchBrowser, LIMIT, paneFitsWindows, rowActionsInView, rowMenuClosesOnEscape, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const BROKER = 'r1';
const ONLY = process.env.ZEVU_RABBIT_ONLY ? new RegExp(process.env.ZEVU_RABBIT_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);
const base = (origin) => `${origin}/ui/brokers/rabbitmq/${BROKER}`;
const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

/** The open drawer has slid fully into the window and its editors have loaded. */
async function drawerShown(page) {
  await page.locator('.ant-drawer-open .monaco-editor').first().waitFor({ timeout: LIMIT });
  await page.waitForFunction(() => {
    const w = document.querySelector('.ant-drawer-open .ant-drawer-content-wrapper');
    return w && Math.abs(w.getBoundingClientRect().right - window.innerWidth) < 1;
  }, null, { timeout: LIMIT, polling: 100 });
}
/** Nothing inside `selector` is still in a transition (a button taking its enabled colours, say). */
async function still(page, selector) {
  await page.waitForFunction((sel) => {
    const el = document.querySelector(sel);
    return el && el.getAnimations({ subtree: true }).every((a) => a.playState !== 'running');
  }, selector, { timeout: LIMIT, polling: 100 });
}
/** Chooses `label` in the select labelled `field` (inside `scope`). */
/** The table `selector` has its read done: its rows or its empty text are shown, no longer loading. */
async function readDone(page, selector) {
  await page.waitForFunction((sel) => {
    const t = document.querySelector(sel);
    return !!t && !t.querySelector('.ant-spin-spinning') && !!t.querySelector('tbody tr.ant-table-row, .ant-table-placeholder');
  }, selector, { timeout: LIMIT, polling: 100 });
}

async function choose(page, scope, field, label) {
  await chooseOption(page, scope.locator('.ant-select', { has: page.getByLabel(field, { exact: true }) }).first(), label);
}

async function call(backend, method, path, body, ok = [200, 201, 204]) {
  const r = await backend.call(method, path, body);
  if (!ok.includes(r.status)) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['rabbitmq']), startBackend()]);
  const rabbit = peers.rabbitmq;
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => {
    errors.push(`a browser dialog opened: ${d.message()}`);
    void d.dismiss();
  });
  let consumer = null;
  try {
    await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
    await call(backend, 'POST', '/core/brokers/management', {
      type: 'RABBITMQ', name: BROKER, host: rabbit.host, port: Number(rabbit.port), vhost: '/', managementPluginUrl: rabbit.management, username: rabbit.user, password: rabbit.password,
    });
    // "jobs" holds three messages and is bound to amq.direct with "jobs-key"; "held" has our consumer.
    for (const q of ['jobs', 'held']) await call(backend, 'POST', `/core/rabbitmq/queues/${BROKER}/${q}`, { type: 'CLASSIC', durable: true, exclusive: false, autoDelete: false });
    await call(backend, 'POST', `/core/rabbitmq/bindings/${BROKER}/jobs/amq.direct/bindQueue?routingKey=jobs-key`);
    for (let i = 0; i < 3; i++) {
      await call(backend, 'POST', `/core/rabbitmq/messages/${BROKER}/ROUTING_KEY?routingKey=jobs`, { type: 'RABBITMQ', payload: `{"n":${i}}`, headers: {}, properties: {}, params: [], deliveryMode: 'PERSISTENT', payloadEncoding: 'STRING' });
    }
    consumer = await consume({ host: rabbit.host, port: rabbit.port, user: rabbit.user, password: rabbit.password, queue: 'held' });

    await run('the overview shows the broker\'s figures, with the exchange types as tags', async () => {
      await openScreen(page, `${base(origin)}/broker`);
      const review = page.locator('[data-screen="rabbitmq-broker"]');
      await review.locator('[data-stat="version"]', { hasText: /\d+\.\d+/ }).waitFor({ timeout: LIMIT });
      const tags = await review.locator('[data-stat="exchangeTypes"] .ant-tag').allInnerTexts();
      assert(tags.length >= 4 && tags.includes('direct') && tags.includes('fanout'), `exchange types: ${tags}`);
      assert((await review.locator('[data-stat="listeners"] .ant-tag').count()) >= 1, 'no listener tags');
      await page.screenshot({ path: join(artefacts, 'rabbitmq-broker.png') });
      await a11y(page, 'rabbitmq-broker');
    });

    await run('channels, the broker\'s consumers and settings list what the consumer holds', async () => {
      await openScreen(page, `${base(origin)}/broker/info/channels`);
      // The broker lists a channel a while after it is opened: the page is read again until it shows one.
      await waitFor('the channel listed', async () => {
        await readDone(page, '.zevu-rabbit-channels');
        if ((await page.locator('.zevu-rabbit-channels tbody tr.ant-table-row').count()) > 0) return true;
        await page.reload();
        return false;
      }, 3 * LIMIT);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-channels.png') });
      await a11y(page, 'rabbitmq-channels');
      await paneFitsWindows(page, 'rabbitmq-channels');
      await page.locator('.ant-tabs-tab', { hasText: 'Настройки' }).click();
      await page.waitForURL(/\/broker\/info\/settings$/, { timeout: LIMIT });
      await page.locator('[data-screen="rabbitmq-broker-settings"] tbody tr.ant-table-row').first().waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-broker-settings.png') });
      await a11y(page, 'rabbitmq-broker-settings');
      await paneFitsWindows(page, 'rabbitmq-broker-settings');
      await openScreen(page, `${base(origin)}/consumers`);
      await page.locator('.zevu-rabbit-consumers tbody tr', { hasText: 'zevu-browser-test-consumer' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-consumers.png') });
      await a11y(page, 'rabbitmq-consumers');
      await paneFitsWindows(page, 'rabbitmq-consumers');
    });

    await run('"Закрыть соединение" asks, closes the consumer\'s connection and says so', async () => {
      await openScreen(page, `${base(origin)}/broker/info`);
      // The broker names a connection after its two ends: ours is the one from the consumer's port.
      const row = page.locator('.zevu-rabbit-connections tbody tr', { hasText: `:${consumer.localPort} ` });
      await waitFor('the connection listed', async () => {
        await readDone(page, '.zevu-rabbit-connections');
        if ((await row.count()) > 0) return true;
        await page.reload();
        return false;
      }, 3 * LIMIT);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-connections.png') });
      await a11y(page, 'rabbitmq-connections');
      await paneFitsWindows(page, 'rabbitmq-connections');
      await row.getByRole('button', { name: /^Закрыть соединение / }).click();
      const dialog = page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите закрыть соединение' });
      await dialog.waitFor({ timeout: LIMIT });
      assert((await dialog.locator('b').innerText()).includes(`:${consumer.localPort} `), 'the name is not in bold');
      await settle(page);
      await a11y(page, 'rabbitmq-close-connection');
      await dialog.locator('.ant-btn-primary').click();
      await toast(page, 'Соединение успешно закрыто');
      await Promise.race([consumer.closed, new Promise((_r, rej) => setTimeout(() => rej(new Error('the server did not close the connection')), LIMIT))]);
    });

    await run('the queue list: defaults, switches stored and back to page 1, empty state', async () => {
      await openScreen(page, `${base(origin)}/all-queues`);
      await page.waitForURL(/perPage=20/, { timeout: LIMIT });
      const u = new URL(page.url());
      assert(u.searchParams.get('onlyNotEmpty') === 'false' && u.searchParams.get('onlyDurable') === 'false' && u.searchParams.get('onlyFavorites') === 'false', `defaults: ${u.search}`);
      const table = page.locator('.zevu-rabbit-queue-table');
      await table.locator('.zevu-rabbit-queue-link', { hasText: /^jobs$/ }).waitFor({ timeout: LIMIT });
      await paneFitsWindows(page, 'rabbitmq-queues');
      // In the tests' own window (1440 px) the pane has room for every column title whole.
      let cut = [];
      await waitFor('every column title whole at 1440 px', async () => (cut = await table.locator('thead th').evaluateAll((ths) => ths.filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.textContent))).length === 0, LIMIT)
        .catch((e) => assert(false, `${e.message}: ${cut}`));
      // A title cut short in its column (a narrower window) still shows whole on hover.
      const titles = await table.locator('thead th[title]').evaluateAll((ths) => ths.map((th) => th.getAttribute('title')));
      assert(['Количество сообщений', 'Использование потребителей'].every((t) => titles.includes(t)), `column titles on hover: ${JSON.stringify(titles)}`);
      const from = seen.length;
      await page.getByRole('switch', { name: 'Только непустые' }).click();
      await page.waitForURL(/onlyNotEmpty=true/, { timeout: LIMIT });
      await waitFor('the stored switch', () => calls(seen, from, /^PUT \/core\/user\/settings$/).length > 0, LIMIT);
      const stored = JSON.parse(bodies.get(calls(seen, from, /^PUT \/core\/user\/settings$/)[0]));
      assert(stored.searchSettings?.rabbitSearchSettings?.onlyNotEmpty === true, `stored: ${JSON.stringify(stored.searchSettings)}`);
      await waitFor('only non-empty queues', async () => (await table.locator('.zevu-rabbit-queue-link').allInnerTexts()).join() === 'jobs', LIMIT);
      await page.getByRole('switch', { name: 'Только непустые' }).click();
      await page.getByRole('switch', { name: 'Только избранные' }).click();
      await table.locator('.ant-table-placeholder', { hasText: 'Очередей нет' }).waitFor({ timeout: LIMIT });
      await page.getByRole('switch', { name: 'Только избранные' }).click();
      await table.locator('.zevu-rabbit-queue-link', { hasText: /^held$/ }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-queues.png') });
      await a11y(page, 'rabbitmq-queues');
    });

    await run('"Создание очереди": presets, the interlock, an incomplete extra row, classic, quorum and stream queues made', async () => {
      await openScreen(page, `${base(origin)}/all-queues`);
      await page.getByRole('button', { name: 'Добавить очередь' }).click();
      const drawer = page.locator('.zevu-rabbit-create-queue');
      await drawer.getByLabel('Имя', { exact: true }).waitFor({ timeout: LIMIT });
      await settle(page);
      const box = (name) => drawer.locator('.zevu-rabbit-flags label', { hasText: new RegExp(`^${name}$`) }).locator('input');
      assert(await box('Exclusive').isChecked() && !(await box('Durable').isChecked()) && await box('Autodelete').isChecked(), 'classic presets');
      assert(await box('Durable').isDisabled(), 'Durable is not locked while Exclusive is on');
      await box('Exclusive').uncheck();
      await assertSoon(async () => !(await box('Durable').isDisabled()), 'Durable stays locked');
      await box('Durable').check();
      await assertSoon(async () => await box('Exclusive').isDisabled(), 'Exclusive is not locked while Durable is on');
      await drawer.getByLabel('Имя', { exact: true }).fill('c-classic');
      await drawer.getByLabel('Message ttl', { exact: true }).fill('60000');
      const apply = drawer.getByRole('button', { name: 'Применить' });
      await drawer.getByRole('button', { name: 'Добавить параметр' }).click();
      await drawer.getByLabel('Параметр', { exact: true }).fill('x-max-length');
      await assertSoon(async () => await apply.isDisabled(), '"Применить" is on with a key and no value');
      await drawer.getByLabel('Значение', { exact: true }).fill('1');
      await assertSoon(async () => await apply.isEnabled(), '"Применить" is off with a complete form');
      await still(page, '.zevu-rabbit-create-queue .ant-drawer-footer');
      await page.screenshot({ path: join(artefacts, 'rabbitmq-create-queue.png') });
      await a11y(page, 'rabbitmq-create-queue');
      let from = seen.length;
      await apply.click();
      await toast(page, 'Успешно создана очередь');
      await drawer.locator('.ant-drawer-body').waitFor({ state: 'detached', timeout: LIMIT });
      const sent = (name) => JSON.parse(bodies.get(calls(seen, from, new RegExp(`^POST /core/rabbitmq/queues/${BROKER}/${name}$`))[0]));
      const classic = sent('c-classic');
      assert(classic.type === 'CLASSIC' && classic.durable === true && classic.exclusive === false && classic.xMessageTtl === 60000 && classic.properties?.['x-max-length']?.value === 1, `classic: ${JSON.stringify(classic)}`);
      // The broker holds the queue with the field's and the extra row's arguments.
      const held = await call(backend, 'GET', `/core/rabbitmq/queues/${BROKER}/c-classic/config`);
      assert(held['x-message-ttl'] === 60000 && held['x-max-length'] === 1 && held.durable === true, `classic on the broker: ${JSON.stringify(held)}`);
      // Quorum with nothing optional: type, flags and name only.
      await page.getByRole('button', { name: 'Добавить очередь' }).click();
      await drawer.getByLabel('Имя', { exact: true }).waitFor({ timeout: LIMIT });
      await choose(page, drawer, 'Тип', 'Quorum');
      await drawer.getByLabel('Имя', { exact: true }).fill('c-quorum');
      await assertSoon(async () => (await drawer.getByLabel('Delivery limit', { exact: true }).count()) === 1, 'no quorum options');
      from = seen.length;
      await apply.click();
      await toast(page, 'Успешно создана очередь');
      await drawer.locator('.ant-drawer-body').waitFor({ state: 'detached', timeout: LIMIT });
      const quorum = sent('c-quorum');
      assert(JSON.stringify(quorum) === JSON.stringify({ type: 'QUORUM', exclusive: false, durable: true, autoDelete: false }), `quorum: ${JSON.stringify(quorum)}`);
      await page.getByRole('button', { name: 'Добавить очередь' }).click();
      await drawer.getByLabel('Имя', { exact: true }).waitFor({ timeout: LIMIT });
      await choose(page, drawer, 'Тип', 'Stream');
      assert(!(await drawer.getByRole('checkbox', { name: 'Autodelete' }).isChecked()), 'a stream starts with auto-delete, which the broker refuses');
      await drawer.getByLabel('Имя', { exact: true }).fill('c-stream');
      await drawer.getByLabel('Max age', { exact: true }).fill('7D');
      from = seen.length;
      await apply.click();
      await toast(page, 'Успешно создана очередь');
      await drawer.locator('.ant-drawer-body').waitFor({ state: 'detached', timeout: LIMIT });
      assert(sent('c-stream').xMaxAge === '7D', 'stream max age not sent');
      const quorumHeld = await call(backend, 'GET', `/core/rabbitmq/queues/${BROKER}/c-quorum/config`);
      assert(!Object.keys(quorumHeld).some((k) => k.startsWith('x-')), `quorum on the broker has arguments: ${JSON.stringify(quorumHeld)}`);
      const made = await call(backend, 'GET', `/core/rabbitmq/queues/${BROKER}?page=1&perPage=100&search=c-`);
      const types = Object.fromEntries((made.queues ?? []).map((q) => [q.name, q.type]));
      assert(types['c-classic'] === 'CLASSIC' && types['c-quorum'] === 'QUORUM' && types['c-stream'] === 'STREAM', `made: ${JSON.stringify(types)}`);
    });

    await run('send to a queue from its row and to an exchange from the list; both found in "Сообщения"', async () => {
      await openScreen(page, `${base(origin)}/all-queues?search=jobs`);
      const row = page.locator('.zevu-rabbit-queue-table tr', { has: page.locator('.zevu-rabbit-queue-link', { hasText: /^jobs$/ }) });
      await row.waitFor({ timeout: LIMIT });
      await row.getByRole('button', { name: 'Действия: jobs' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Отправить сообщение' }).click();
      const drawer = page.locator('.ant-drawer-open').last();
      await drawer.getByText('Полезная нагрузка').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await drawerShown(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-send-queue.png') });
      await a11y(page, 'rabbitmq-send-queue');
      const editor = drawer.locator('.monaco-editor').first();
      await editor.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText('{"from":"queue-row"}');
      await drawer.getByRole('button', { name: 'Отправить сообщение' }).last().click();
      await toast(page, 'Успешная отправка сообщения');
      await openScreen(page, `${base(origin)}/all-exchanges`);
      const xrow = page.locator('.zevu-rabbit-exchange-table tr', { has: page.locator('.zevu-rabbit-exchange-link', { hasText: /^amq\.direct$/ }) });
      await xrow.waitFor({ timeout: LIMIT });
      await xrow.getByRole('button', { name: 'Отправить сообщение amq.direct' }).click();
      const xdrawer = page.locator('.ant-drawer-open').last();
      await xdrawer.getByLabel('Ключ маршрутизации').waitFor({ timeout: LIMIT });
      await xdrawer.getByLabel('Ключ маршрутизации').fill('jobs-key');
      await xdrawer.locator('.monaco-editor').first().click();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText('{"from":"exchange"}');
      await settle(page);
      await drawerShown(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-send-exchange.png') });
      await a11y(page, 'rabbitmq-send-exchange');
      await xdrawer.getByRole('button', { name: 'Отправить сообщение' }).last().click();
      await toast(page, 'Успешная отправка сообщения');
      await openScreen(page, `${base(origin)}/all-queues/jobs/messages`);
      const table = page.locator('[data-screen="rabbitmq-queue-messages"]');
      await waitFor('both sends in the queue', async () => {
        const text = await table.innerText().catch(() => '');
        if (text.includes('amq.direct') && (await table.locator('[role="row"]').count()) >= 6) return true;
        await page.reload();
        return false;
      }, LIMIT);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-queue-messages.png') });
      await a11y(page, 'rabbitmq-queue-messages');
      await rowActionsInView(page, table, 'rabbitmq-queue-messages');
      const got = await call(backend, 'GET', `/core/rabbitmq/messages/${BROKER}/jobs?page=1&perPage=50`);
      const payloads = (got.messages ?? []).map((m) => m.payload);
      assert(payloads.includes('{"from":"queue-row"}') && payloads.includes('{"from":"exchange"}'), `payloads: ${payloads}`);
    });

    await run('a message without a timestamp shows no time, and its properties and headers as plain values', async () => {
      await call(backend, 'POST', `/core/rabbitmq/queues/${BROKER}/untimed`, { type: 'CLASSIC', durable: true, exclusive: false, autoDelete: false });
      await publish({ host: rabbit.host, port: rabbit.port, user: rabbit.user, password: rabbit.password, queue: 'untimed', count: 1, body: () => 'no time', timestamp: false });
      await openScreen(page, `${base(origin)}/all-queues/untimed/messages`);
      const table = page.locator('[data-screen="rabbitmq-queue-messages"]');
      const first = table.locator('[data-mt-row]').first();
      // The broker's message count comes a moment later: the list is read again until it holds the message.
      await waitFor('the message listed', async () => {
        if (await first.waitFor({ timeout: 5000 }).then(() => true, () => false)) return true;
        await page.reload();
        return false;
      }, LIMIT);
      assert(!(await table.innerText()).includes('01.01.1'), `a time is shown: ${await table.innerText()}`);
      await first.locator('.zevu-mt-toggle').click();
      const detail = table.locator('.zevu-rabbit-detail');
      await detail.waitFor({ timeout: LIMIT });
      await waitFor('the properties drawn', async () => (await detail.innerText()).includes('appId'), LIMIT);
      const text = await detail.innerText();
      assert(!text.includes('"value"') && !text.includes('01.01.1'), `the detail: ${text}`);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-message-untimed.png') });
    });

    await run('the message filter: sizes in the address, dates cleared on switching, "Очистить всё"', async () => {
      await openScreen(page, `${base(origin)}/all-queues/jobs/messages`);
      await page.getByRole('button', { name: 'Фильтр' }).click();
      const filter = page.locator('.zevu-rabbit-filter');
      await filter.getByLabel('От', { exact: true }).fill('2024-05-01T10:00:00');
      await filter.getByLabel('До', { exact: true }).fill('2024-05-01T09:00:00');
      await filter.locator('.ant-form-item-explain', { hasText: "Значение даты 'От' не может быть больше значения 'До'" }).waitFor({ timeout: LIMIT });
      assert(await filter.getByRole('button', { name: 'Применить' }).isDisabled(), 'reversed dates can be applied');
      await choose(page, filter, 'Тип поиска', 'Размер');
      assert((await filter.getByLabel('От', { exact: true }).inputValue()) === '', 'the dates stayed');
      await filter.getByLabel('От', { exact: true }).fill('13');
      await filter.getByLabel('До', { exact: true }).fill('15');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-queue-filter.png') });
      await a11y(page, 'rabbitmq-queue-filter');
      const from = seen.length;
      await filter.getByRole('button', { name: 'Применить' }).click();
      await page.waitForURL(/fromSize=13&toSize=15/, { timeout: LIMIT });
      await waitFor('a sized read', () => calls(seen, from, /GET \/core\/rabbitmq\/messages\/r1\/jobs\?.*fromSize=13&toSize=15/).length > 0, LIMIT);
      await filter.getByRole('button', { name: 'Очистить всё' }).click();
      await page.waitForURL((url) => !url.searchParams.has('fromSize'), { timeout: LIMIT });
    });

    await run('a message row\'s menu closes with Escape; "Поделиться сообщением" sends the message\'s link to the chosen user and shows the backend\'s refusal', async () => {
      await openScreen(page, `${base(origin)}/all-queues/jobs/messages`);
      const tab = page.locator('[data-screen="rabbitmq-queue-messages"]');
      const menu = tab.getByRole('button', { name: 'Действия с сообщением 1', exact: true });
      await menu.waitFor({ timeout: LIMIT });
      await rowMenuClosesOnEscape(page, menu, 'Скопировать в буфер');
      await menu.click();
      const share = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Поделиться сообщением' });
      await share.waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-message-row-menu.png') });
      await share.click();
      const dialog = page.locator('.zevu-share-message');
      await dialog.getByLabel('Пользователи').waitFor({ timeout: LIMIT });
      const ok = dialog.getByRole('button', { name: 'Подтвердить' });
      assert(await ok.isDisabled(), 'the message can be shared with nobody');
      await dialog.locator('.ant-select').click();
      const option = page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option').first();
      await option.waitFor({ timeout: LIMIT });
      await option.click();
      await dialog.locator('.ant-modal-title').click();
      await assertSoon(async () => await ok.isEnabled(), 'a chosen user does not enable "Подтвердить"');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-share-message.png') });
      await a11y(page, 'rabbitmq-share-message');
      const from = seen.length;
      await ok.click();
      await toast(page, 'unimplemented', { kind: 'error' });
      const sent = JSON.parse(bodies.get(calls(seen, from, /^POST \/core\/kafka\/messages\/share$/)[0]));
      assert(sent.link === `${origin}/sharedMessage?brokerName=${BROKER}&queueName=jobs&id=1` && sent.userDtos?.length === 1, `shared: ${JSON.stringify(sent)}`);
      assert(await dialog.isVisible(), 'the dialog closed on a refusal');
      await dialog.getByRole('button', { name: 'Отмена' }).click();
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await run('a shared link opens its message in a dialog, and closing it drops the stored record', async () => {
      await page.goto(`${origin}/sharedMessage?brokerName=${BROKER}&queueName=jobs&id=1`);
      await page.waitForURL(/\/all-queues\/jobs\/messages$/, { timeout: LIMIT });
      const dialog = page.locator('.zevu-rabbit-shared-message');
      await dialog.locator('.monaco-editor .view-line', { hasText: '"n"' }).first().waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-shared-message.png') });
      await a11y(page, 'rabbitmq-shared-message');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      assert((await page.evaluate(() => localStorage.getItem('sharedMessage'))) === null, 'the record stayed');
      await page.reload();
      await page.locator('[data-screen="rabbitmq-queue-messages"] [data-mt-row]').first().waitFor({ timeout: LIMIT });
      assert((await dialog.count()) === 0, 'the dialog opened again');
    });

    await run('bindings: the queue bound to amq.topic and unbound again', async () => {
      await openScreen(page, `${base(origin)}/all-queues/jobs/bindings`);
      const tab = page.locator('[data-screen="rabbitmq-queue-bindings"]');
      await tab.locator('.zevu-rabbit-bindings tbody tr', { hasText: 'jobs-key' }).waitFor({ timeout: LIMIT });
      await choose(page, tab, 'Точка обмена', 'amq.topic');
      await tab.getByLabel('Ключ маршрутизации').fill('jobs.#');
      await tab.getByRole('button', { name: 'Привязать' }).click();
      await toast(page, 'Привязка успешно создана');
      const row = tab.locator('.zevu-rabbit-bindings tbody tr', { hasText: 'jobs.#' });
      await row.waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-queue-bindings.png') });
      await a11y(page, 'rabbitmq-queue-bindings');
      await paneFitsWindows(page, 'rabbitmq-queue-bindings');
      await row.getByRole('button', { name: /^Удалить привязку amq\.topic/ }).click();
      await page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите удалить привязку amq.topic к jobs?' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-confirm .ant-btn-primary').click();
      await toast(page, 'Привязка очереди успешно удалена');
      await row.waitFor({ state: 'detached', timeout: LIMIT });
    });

    await run('the queue\'s other tabs: overview, consumers, settings, templates', async () => {
      for (const [tab, screen, sel] of [
        ['', 'rabbitmq-queue-overview', '[data-stat="name"]'],
        ['/consumers', 'rabbitmq-queue-consumers', '[data-screen="rabbitmq-queue-consumers"]'],
        ['/settings', 'rabbitmq-queue-settings', '[data-screen="rabbitmq-queue-settings"] tbody tr.ant-table-row'],
        ['/templates', 'rabbitmq-queue-templates', '.ant-tabs-tabpane-active'],
      ]) {
        await openScreen(page, `${base(origin)}/all-queues/jobs${tab}`);
        await page.locator(sel).first().waitFor({ timeout: LIMIT });
        if (tab === '') assert((await page.locator('[data-stat="name"]').innerText()) === 'jobs', 'overview name');
        await settle(page);
        await page.screenshot({ path: join(artefacts, `${screen}.png`) });
        await a11y(page, screen);
        await paneFitsWindows(page, screen);
      }
    });

    await run('exchanges: one made, the default exchange cannot be deleted, its page and bindings to a queue', async () => {
      await openScreen(page, `${base(origin)}/all-exchanges`);
      const table = page.locator('.zevu-rabbit-exchange-table');
      await table.locator('.zevu-rabbit-exchange-link', { hasText: 'amq.direct' }).waitFor({ timeout: LIMIT });
      const def = table.locator('tr', { has: page.locator('.zevu-rabbit-exchange-link', { hasText: '(AMQP default)' }) });
      assert(await def.getByRole('button', { name: /^Удалить точку обмена/ }).isDisabled(), 'the default exchange can be deleted');
      await page.getByRole('button', { name: 'Добавить точку обмена' }).click();
      const drawer = page.locator('.zevu-rabbit-create-exchange');
      await drawer.getByLabel('Имя').fill('x-made');
      await choose(page, drawer, 'Тип', 'Fanout');
      await settle(page);
      // The type list has closed (it fades out over the check boxes).
      await page.waitForFunction(() => !document.querySelector('.ant-select-dropdown:not(.ant-select-dropdown-hidden)'), null, { timeout: LIMIT, polling: 100 });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-create-exchange.png') });
      await a11y(page, 'rabbitmq-create-exchange');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Точка обмена успешно создана');
      assert(calls(seen, from, /^POST \/core\/rabbitmq\/exchanges\/r1\/x-made\/FANOUT\?durable=false&autoDelete=false&internal=false$/).length === 1, `create: ${seen.slice(from)}`);
      await table.locator('.zevu-rabbit-exchange-link', { hasText: 'x-made' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-exchanges.png') });
      await a11y(page, 'rabbitmq-exchanges');
      await paneFitsWindows(page, 'rabbitmq-exchanges');
      await openScreen(page, `${base(origin)}/all-exchanges/x-made/bindings`);
      const tab = page.locator('[data-screen="rabbitmq-exchange-bindings"]');
      await choose(page, tab, 'Очередь', 'held');
      await tab.getByRole('button', { name: 'Привязать' }).click();
      await toast(page, 'Привязка успешно создана');
      await tab.locator('.zevu-rabbit-bindings tbody tr', { hasText: 'held' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-exchange-bindings.png') });
      await a11y(page, 'rabbitmq-exchange-bindings');
      await paneFitsWindows(page, 'rabbitmq-exchange-bindings');
      await openScreen(page, `${base(origin)}/all-exchanges/x-made`);
      await page.locator('[data-stat="type"]', { hasText: 'fanout' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'rabbitmq-exchange-overview.png') });
      await a11y(page, 'rabbitmq-exchange-overview');
    });

    await run('"Удалить очередь": a queue with messages waits for the box, which starts cleared', async () => {
      const row = page.locator('.zevu-rabbit-queue-table tr', { has: page.locator('.zevu-rabbit-queue-link', { hasText: /^jobs$/ }) });
      // The broker counts a queue's messages in statistics it gathers every
      // few seconds (later on a busy machine): the reads of the earlier
      // checks may still show as none, and the dialog asks for the box only
      // when the row counts some.
      await waitFor('the list counting the messages of "jobs"', async () => {
        await page.goto(`${base(origin)}/all-queues?search=jobs`);
        await row.waitFor({ timeout: LIMIT });
        const heads = await page.locator('.zevu-rabbit-queue-table thead th').allInnerTexts();
        const cells = await row.locator('td').allInnerTexts();
        const i = heads.findIndex((h) => h.trim() === 'Количество сообщений');
        return i >= 0 && Number(cells[i]) > 0;
      }, LIMIT);
      await row.getByRole('button', { name: 'Действия: jobs' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Удалить очередь' }).click();
      const dialog = page.locator('.zevu-rabbit-delete-queue');
      const box = dialog.getByRole('checkbox', { name: 'Удалить очередь содержащую сообщения' });
      await box.waitFor({ timeout: LIMIT });
      assert(!(await box.isChecked()), 'the box starts ticked');
      const ok = dialog.getByRole('button', { name: 'Подтвердить' });
      assert(await ok.isDisabled(), 'confirm is on with the box cleared');
      await box.check();
      await assertSoon(async () => await ok.isEnabled(), 'confirm stays off with the box ticked');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'rabbitmq-delete-queue.png') });
      await a11y(page, 'rabbitmq-delete-queue');
      await ok.click();
      await toast(page, 'Успешно удалена очередь');
      await row.waitFor({ state: 'detached', timeout: LIMIT });
    });

    await run('a failed read shows the backend\'s text, not a blank page', async () => {
      await page.goto(`${origin}/ui/brokers/rabbitmq/no-such-broker/all-queues`);
      const failed = page.locator('.zevu-load-failed');
      await failed.waitFor({ timeout: LIMIT });
      assert((await failed.innerText()).trim().length > 10, 'the failure has no text');
      await a11y(page, 'rabbitmq-error');
    });

    await run('no page errors', async () => {
      assert(errors.length === 0, errors.join('\n'));
    });
  } finally {
    consumer?.close();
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
