// Browser test of the NATS JetStream pages: the account overview and
// configuration; a stream made in its drawer with two subjects and keys of
// the parameter editor (typed inputs, a nested object, each key offered
// once) and edited again; a message sent with "Тема", found in
// "Сообщения", opened from a shared link and added as a template; a
// consumer made, edited with its name read-only and deleted; one subject
// purged while the other keeps its message, then the whole stream; a
// stream holding messages deleted once its box is ticked; the error
// states. In Debian's chromium against the built pages, the real backend
// and nats-server -js from the peer harness; what the pages did is read
// back from the backend.
//
// Nothing here is skipped: without the backend, the peer starter or a
// server that comes up, the test fails with the reason.
import { deepStrictEqual } from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, backendBin, check, checkAccessibility as a11y, chooseOption, dist, finish, launchBrowser, LIMIT, MESSAGE_WINDOWS, paneFitsWindows, rowActionsInView, rowMenuClosesOnEscape, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const BROKER = 'n1';
const ONLY = process.env.ZEVU_NATS_ONLY ? new RegExp(process.env.ZEVU_NATS_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);
const base = (origin) => `${origin}/ui/brokers/nats/${BROKER}`;
const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

/** Waits until the drawers, dialogs and menus have finished opening: no finite animation runs. */
async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await a11y(page, name);
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Chooses `label` in the antd select whose input is `input`, and waits until it shows. */
async function pick(page, input, label) {
  await chooseOption(page, input, label);
}

/** Adds `key` in the parameter editor of `drawer` and waits for its row. */
async function addKey(page, drawer, key) {
  const add = drawer.getByLabel('Добавить параметр', { exact: true });
  await add.click();
  await add.fill(key);
  await page.locator('.zevu-nats-add-param:visible .ant-select-item-option', { hasText: new RegExp(`^${escape(key)}$`) }).click();
  await drawer.locator(`.zevu-nats-param[data-key="${key}"]`).waitFor({ timeout: LIMIT });
}

/** The keys the editor's "Добавить параметр" offers now. */
async function offered(page, drawer) {
  const add = drawer.getByLabel('Добавить параметр', { exact: true });
  await add.click();
  const list = page.locator('.zevu-nats-add-param:visible');
  await list.locator('.ant-select-item-option').first().waitFor({ timeout: LIMIT });
  const keys = new Set((await list.locator('.ant-select-item-option').allInnerTexts()).map((t) => t.trim()));
  // A click on the drawer's title closes the list and leaves the drawer open.
  await drawer.locator('.ant-drawer-title').click();
  await list.waitFor({ state: 'hidden', timeout: LIMIT });
  return keys;
}

async function call(backend, method, path, body, ok = [200, 201, 204]) {
  const r = await backend.call(method, path, body);
  if (!ok.includes(r.status)) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const message = (payload) => ({ type: 'NATS', payload, headers: {}, params: [] });

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['nats']), startBackend()]);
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
  try {
    await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
    const added = await call(backend, 'POST', '/core/brokers/management', { type: 'NATS', name: BROKER, url: peers.nats.url });
    assert(added.enabled === true, `the broker was not registered: ${JSON.stringify(added)}`);

    await run('the overview shows the account\'s limits, unlimited ones as "Без ограничения", and the configuration', async () => {
      await openScreen(page, `${base(origin)}/broker`);
      const review = page.locator('[data-screen="nats-broker"]');
      await review.locator('[data-stat="maxMemory"]', { hasText: 'Без ограничения' }).waitFor({ timeout: LIMIT });
      for (const k of ['maxStorage', 'maxStreams', 'maxConsumers']) {
        const v = await review.locator(`[data-stat="${k}"]`).innerText();
        assert(v === 'Без ограничения', `${k}: "${v}"`);
      }
      for (const label of ['Оперативная память', 'Необходимая память на диске', 'Максимальное количество непрочитанных сообщений', 'Итого', 'Ошибки']) {
        assert(await review.getByText(label, { exact: true }).isVisible(), `no "${label}"`);
      }
      assert(/^\d+ ?\S*B$|^0/.test(await review.locator('[data-stat="memory"]').innerText()), 'memory is no byte size');
      const config = page.locator('[data-screen="nats-broker-config"]');
      await config.getByRole('cell', { name: 'version', exact: true }).waitFor({ timeout: LIMIT });
      const version = await config.locator('tr', { has: page.getByRole('cell', { name: 'version', exact: true }) }).locator('td').nth(1).innerText();
      assert(/^2\.\d+/.test(version), `version: ${version}`);
      await shot(page, 'nats-broker');
    });

    await run('the streams: empty at first, "Добавить поток" opens the drawer by keyboard and Escape gives the focus back', async () => {
      await openScreen(page, `${base(origin)}/all-streams`);
      const screen = page.locator('[data-screen="nats-streams"]');
      await screen.locator('.ant-table-placeholder', { hasText: 'Нет данных для отображения' }).waitFor({ timeout: LIMIT });
      await shot(page, 'nats-streams-empty');
      const add = page.getByRole('button', { name: 'Добавить поток' });
      await add.focus();
      await page.keyboard.press('Enter');
      const drawer = page.locator('.zevu-nats-stream-drawer .ant-drawer-content');
      await drawer.getByText('Создать поток').waitFor({ timeout: LIMIT });
      assert(await drawer.getByRole('button', { name: 'Добавить', exact: true }).isDisabled(), '"Добавить" enabled on an empty form');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the focus back on "Добавить поток"', async () => add.evaluate((el) => el === document.activeElement), LIMIT);
    });

    await run('a stream with two subjects and typed keys, a nested object among them, each key offered once', async () => {
      await openScreen(page, `${base(origin)}/all-streams`);
      await page.getByRole('button', { name: 'Добавить поток' }).click();
      const drawer = page.locator('.zevu-nats-stream-drawer .ant-drawer-content');
      await drawer.getByLabel('Название').waitFor({ timeout: LIMIT });
      await drawer.getByLabel('Название').fill('orders');
      const subjects = drawer.getByLabel('Темы');
      for (const s of ['orders.new', 'orders.paid']) {
        await subjects.fill(s);
        await subjects.press('Enter');
        await drawer.locator('.ant-select-selection-item', { hasText: s }).waitFor({ timeout: LIMIT });
      }
      await drawer.getByLabel('Описание').fill('orders of the shop');
      await addKey(page, drawer, 'maxMsgs');
      await drawer.getByLabel('maxMsgs', { exact: true }).fill('1000');
      await addKey(page, drawer, 'storageType');
      await pick(page, drawer.getByLabel('storageType', { exact: true }), 'memory');
      await addKey(page, drawer, 'maxAge');
      await drawer.getByLabel('maxAge', { exact: true }).fill('P1D');
      await addKey(page, drawer, 'denyDelete');
      await drawer.getByLabel('denyDelete', { exact: true }).click();
      await waitFor('the switch on', async () => (await drawer.getByLabel('denyDelete', { exact: true }).getAttribute('aria-checked')) === 'true', LIMIT);
      await addKey(page, drawer, 'rePublish');
      const republish = drawer.locator('fieldset[data-param="rePublish"]');
      await republish.getByLabel('source', { exact: true }).fill('orders.>');
      await republish.getByLabel('destination', { exact: true }).fill('copy.>');
      // A wrong value is shown and keeps the button off until mended.
      await drawer.getByLabel('maxAge', { exact: true }).fill('1 day');
      await drawer.getByText('Длительность в формате ISO 8601, например PT30S или P1D').waitFor({ timeout: LIMIT });
      assert(await drawer.getByRole('button', { name: 'Добавить', exact: true }).isDisabled(), '"Добавить" enabled with a wrong duration');
      await drawer.getByLabel('maxAge', { exact: true }).fill('P1D');
      const keys = await offered(page, drawer);
      for (const k of ['maxMsgs', 'storageType', 'maxAge', 'denyDelete', 'rePublish']) assert(!keys.has(k), `"${k}" offered again: ${[...keys]}`);
      for (const k of ['maxBytes', 'sources', 'retentionPolicy']) assert(keys.has(k), `"${k}" not offered: ${[...keys]}`);
      await shot(page, 'nats-stream-drawer');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Добавить', exact: true }).click();
      await toast(page, 'Поток успешно создан');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const post = calls(seen, from, /^POST \/core\/nats\/streams\/n1$/);
      assert(post.length === 1, `calls: ${post}`);
      const body = JSON.parse(bodies.get(post[0]));
      deepStrictEqual(body, {
        name: 'orders',
        config: {
          maxMsgs: 1000, storageType: 'memory', maxAge: 'P1D', denyDelete: true, rePublish: { source: 'orders.>', destination: 'copy.>', headersOnly: false },
          subjects: ['orders.new', 'orders.paid'], description: 'orders of the shop',
        },
      }, `sent: ${JSON.stringify(body)}`);
      const made = await call(backend, 'GET', `/core/nats/streams/get/${BROKER}/orders`);
      const c = made.config;
      assert(JSON.stringify(c.subjects) === '["orders.new","orders.paid"]' && c.maxMsgs === 1000 && c.storageType === 'memory' && c.denyDelete === true && c.maxAge === 'P1D', `stored: ${JSON.stringify(c)}`);
      assert(c.rePublish?.source === 'orders.>' && c.rePublish?.destination === 'copy.>', `republish: ${JSON.stringify(c.rePublish)}`);
      const row = page.locator('.zevu-nats-streams tr', { has: page.locator('.zevu-nats-stream-link', { hasText: /^orders$/ }) });
      await row.waitFor({ timeout: LIMIT });
      assert(JSON.stringify(await row.locator('.ant-tag').allInnerTexts()) === '["orders.new","orders.paid"]', 'the subjects are not shown as tags');
      await shot(page, 'nats-streams');
      await paneFitsWindows(page, 'nats-streams');
    });

    await run('the stream drawer edits: the name read-only, the stored keys in place and not offered, the change stored', async () => {
      await openScreen(page, `${base(origin)}/all-streams`);
      await page.getByRole('button', { name: 'Действия: orders' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Редактировать' }).click();
      const drawer = page.locator('.zevu-nats-stream-drawer .ant-drawer-content');
      await drawer.getByText('Редактировать поток').waitFor({ timeout: LIMIT });
      const name = drawer.getByLabel('Название');
      assert((await name.inputValue()) === 'orders' && !(await name.isEditable()), 'the name is editable');
      assert((await drawer.getByLabel('maxMsgs', { exact: true }).inputValue()) === '1000', 'maxMsgs not read back');
      assert(await drawer.getByRole('button', { name: 'Обновить' }).isDisabled(), '"Обновить" enabled before a change');
      await shot(page, 'nats-stream-edit');
      const keys = await offered(page, drawer);
      assert(!keys.has('maxMsgs') && !keys.has('storageType'), `stored keys offered: ${[...keys]}`);
      await drawer.getByLabel('maxMsgs', { exact: true }).fill('2000');
      await drawer.getByRole('button', { name: 'Обновить' }).click();
      await toast(page, 'Поток успешно обновлен');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const c = (await call(backend, 'GET', `/core/nats/streams/get/${BROKER}/orders`)).config;
      assert(c.maxMsgs === 2000 && c.storageType === 'memory' && c.denyDelete === true && c.subjects.length === 2, `after the edit: ${JSON.stringify(c)}`);
    });

    await run('a message sent with "Тема" from the stream page is found in "Сообщения"', async () => {
      await openScreen(page, `${base(origin)}/all-streams`);
      await page.locator('.zevu-nats-stream-link', { hasText: /^orders$/ }).click();
      await page.waitForURL(/\/all-streams\/orders$/, { timeout: LIMIT });
      const overview = page.locator('[data-screen="nats-stream-overview"]');
      await overview.locator('[data-stat="msgs"]').waitFor({ timeout: LIMIT });
      await shot(page, 'nats-stream-overview');
      await page.locator('.zevu-nats-send').click();
      const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
      await drawer.getByLabel('Тема').waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      await drawer.getByLabel('Тема').fill('orders.paid');
      await drawer.locator('.monaco-editor').first().click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type('paid order 17');
      await shot(page, 'nats-send-drawer');
      const from = seen.length;
      await drawer.locator('.zevu-send-submit').click();
      await toast(page, 'Сообщение успешно отправлено');
      assert(calls(seen, from, /^POST \/core\/nats\/messages\/n1\/orders\/orders\.paid/).length === 1, `sends: ${calls(seen, from, /^POST /)}`);
      await page.locator('.ant-tabs-tab', { hasText: 'Сообщения' }).click();
      await page.waitForURL(/\/all-streams\/orders\/messages/, { timeout: LIMIT });
      const tab = page.locator('[data-screen="nats-stream-messages"]');
      const row = tab.locator('[data-mt-row]', { hasText: 'orders.paid' });
      await row.first().waitFor({ timeout: LIMIT });
      await row.first().click();
      await tab.locator('.zevu-nats-detail .monaco-editor .view-line', { hasText: 'paid order 17' }).waitFor({ timeout: LIMIT });
      await shot(page, 'nats-messages');
      await rowActionsInView(page, tab, 'nats-messages');
      // "Скачать сообщения" beside the search depth: its text on one line (as tall as "Фильтр"), the toolbar on one line, the search's placeholder whole.
      const toolbar = tab.locator('.zevu-nats-toolbar');
      try {
        for (const size of MESSAGE_WINDOWS) {
          await page.setViewportSize(size);
          let seen = null;
          await waitFor(`the toolbar on one line at ${size.width}`, async () => {
            seen = await toolbar.evaluate((bar) => {
              const box = (el) => el.getBoundingClientRect();
              const download = [...bar.querySelectorAll('button')].find((b) => b.textContent.includes('Скачать сообщения'));
              const filter = [...bar.querySelectorAll('button')].find((b) => b.textContent.includes('Фильтр'));
              const tops = [...bar.children].map((c) => Math.round(box(c).top + box(c).height / 2));
              // The search field's whole placeholder in its room, in the field's own font.
              const search = bar.querySelector('.zevu-mt-search input');
              const style = getComputedStyle(search);
              const pen = document.createElement('canvas').getContext('2d');
              pen.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
              const room = search.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
              return {
                window: window.innerWidth, download: box(download).height, filter: box(filter).height, rows: new Set(tops).size, right: box(download).right,
                placeholder: Math.ceil(pen.measureText(search.placeholder).width), room,
              };
            });
            return seen.window === size.width && seen.download === seen.filter && seen.rows === 1 && seen.right <= seen.window && seen.placeholder <= seen.room;
          }, LIMIT).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
          });
        }
      } finally {
        await page.setViewportSize(MESSAGE_WINDOWS[0]);
      }
    });

    await run('a shared message\'s record opens that message in a dialog, and closing it drops the record', async () => {
      await page.goto(`${origin}/sharedMessage?brokerName=${BROKER}&streamName=orders&seq=1`);
      await page.waitForURL(/\/all-streams\/orders\/messages\?seq=1$/, { timeout: LIMIT });
      const dialog = page.locator('.zevu-nats-shared-message');
      await dialog.locator('.monaco-editor .view-line', { hasText: 'paid order 17' }).waitFor({ timeout: LIMIT });
      await shot(page, 'nats-shared-message');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      assert((await page.evaluate(() => localStorage.getItem('sharedMessage'))) === null, 'the record stayed');
    });

    await run('a message row\'s menu closes with Escape; a message added as a template from it shows in "Шаблоны" with its payload and subject', async () => {
      await openScreen(page, `${base(origin)}/all-streams/orders/messages`);
      const tab = page.locator('[data-screen="nats-stream-messages"]');
      const row = tab.locator('[data-mt-row]', { hasText: 'orders.paid' }).first();
      await row.waitFor({ timeout: LIMIT });
      const menu = row.locator('.zevu-nats-message-menu');
      await rowMenuClosesOnEscape(page, menu, 'Скопировать в буфер');
      await menu.click();
      const item = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Добавить как шаблон' });
      await item.waitFor({ timeout: LIMIT });
      await shot(page, 'nats-message-row-menu');
      await item.click();
      const dialog = page.locator('.zevu-template-name-dialog');
      await dialog.getByLabel('Наименование').fill('paid template');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Шаблон успешно добавлен');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the focus back on the row menu button', () => menu.evaluate((b) => b === document.activeElement), LIMIT);
      const headers = await call(backend, 'GET', `/core/templates/${BROKER}/orders?brokerType=NATS`);
      const h = headers.find((x) => x.name === 'paid template');
      assert(h, `templates: ${JSON.stringify(headers)}`);
      const stored = await call(backend, 'GET', `/core/templates/${h.id}`);
      assert(stored.template.payload === 'paid order 17' && stored.template.subject === 'orders.paid', `template: ${JSON.stringify(stored.template)}`);
      await page.locator('.ant-tabs-tab', { hasText: 'Шаблоны' }).click();
      await page.waitForURL(/\/all-streams\/orders\/templates/, { timeout: LIMIT });
      await page.locator('.zevu-template-item', { hasText: 'paid template' }).locator('.zevu-template-name').click();
      await page.locator('.monaco-editor .view-line', { hasText: 'paid order 17' }).first().waitFor({ timeout: LIMIT });
      await shot(page, 'nats-templates');
    });

    await run('a consumer made in the stream\'s tab, edited with its name and stream read-only, listed by the broker and deleted there', async () => {
      await openScreen(page, `${base(origin)}/all-streams/orders/consumers`);
      const tab = page.locator('[data-screen="nats-stream-consumers"]');
      await tab.locator('.ant-table-placeholder', { hasText: 'Нет данных для отображения' }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Добавить потребителя' }).click();
      const drawer = page.locator('.zevu-nats-consumer-drawer .ant-drawer-content');
      await drawer.getByText('Создать потребителя').waitFor({ timeout: LIMIT });
      const stream = drawer.getByLabel('Имя потока');
      assert((await stream.inputValue()) === 'orders' && !(await stream.isEditable()), 'the stream is not the page\'s, read-only');
      await drawer.getByLabel('Название').fill('worker');
      await addKey(page, drawer, 'deliverPolicy');
      await pick(page, drawer.getByLabel('deliverPolicy', { exact: true }), 'new');
      await addKey(page, drawer, 'ackPolicy');
      await pick(page, drawer.getByLabel('ackPolicy', { exact: true }), 'explicit');
      await addKey(page, drawer, 'maxDeliver');
      await drawer.getByLabel('maxDeliver', { exact: true }).fill('5');
      await addKey(page, drawer, 'ackWait');
      await drawer.getByLabel('ackWait', { exact: true }).fill('PT30S');
      await shot(page, 'nats-consumer-drawer');
      await drawer.getByRole('button', { name: 'Добавить', exact: true }).click();
      await toast(page, 'Потребитель успешно создан');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const row = tab.locator('tr', { has: page.getByRole('cell', { name: 'worker', exact: true }) });
      await row.waitFor({ timeout: LIMIT });
      await shot(page, 'nats-stream-consumers');

      await row.getByRole('button', { name: 'Изменить worker' }).click();
      await drawer.getByText('Изменить потребителя').waitFor({ timeout: LIMIT });
      const name = drawer.getByLabel('Название');
      assert((await name.inputValue()) === 'worker' && !(await name.isEditable()), 'the name is editable when editing');
      assert(!(await drawer.getByLabel('Имя потока').isEditable()), 'the stream is editable when editing');
      assert((await drawer.getByLabel('maxDeliver', { exact: true }).inputValue()) === '5', 'maxDeliver not read back');
      assert((await drawer.getByLabel('ackWait', { exact: true }).inputValue()) === 'PT30S', 'ackWait not read back');
      await drawer.getByLabel('maxDeliver', { exact: true }).fill('7');
      await drawer.getByLabel('Описание').fill('takes orders');
      await shot(page, 'nats-consumer-edit');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Обновить' }).click();
      await toast(page, 'Потребитель успешно обновлен');
      const post = calls(seen, from, /^POST \/core\/nats\/consumers\/n1$/);
      assert(post.length === 1, `calls: ${post}`);
      const body = JSON.parse(bodies.get(post[0]));
      assert(body.name === 'worker' && body.streamName === 'orders' && body.config.maxDeliver === 7 && body.config.description === 'takes orders', `sent: ${JSON.stringify(body)}`);
      const listed = await call(backend, 'GET', `/core/nats/consumers/${BROKER}/orders`);
      const w = (listed.items ?? []).find((x) => x.name === 'worker');
      assert(w && w.config.maxDeliver === 7 && w.config.ackPolicy === 'explicit' && w.config.description === 'takes orders', `stored: ${JSON.stringify(listed)}`);

      await openScreen(page, `${base(origin)}/consumers`);
      const list = page.locator('[data-screen="nats-consumers"]');
      const brow = list.locator('tr', { has: page.getByRole('cell', { name: 'worker', exact: true }) });
      await brow.waitFor({ timeout: LIMIT });
      assert((await brow.getByRole('link', { name: 'orders' }).count()) === 1, 'no link to the stream');
      await shot(page, 'nats-consumers');
      await brow.getByRole('button', { name: 'Удалить worker' }).click();
      const question = page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите удалить потребителя' });
      await question.waitFor({ timeout: LIMIT });
      assert((await question.locator('b').innerText()) === 'worker', 'the name is not in bold');
      await shot(page, 'nats-consumer-delete');
      await question.locator('.ant-btn-primary').click();
      await toast(page, 'Потребитель успешно удален');
      await list.locator('.ant-table-placeholder', { hasText: 'Нет данных для отображения' }).waitFor({ timeout: LIMIT });
    });

    await run('"Очистить" of one subject purges it and leaves the other', async () => {
      await call(backend, 'POST', `/core/nats/messages/${BROKER}/orders/orders.new`, message('new order 1'));
      await page.goto(`${base(origin)}/all-streams/orders`);
      const overview = page.locator('[data-screen="nats-stream-overview"]');
      await overview.locator('[data-stat="msgs"]', { hasText: /^2$/ }).waitFor({ timeout: LIMIT });
      const subjects = page.locator('.zevu-nats-subjects');
      await subjects.getByRole('cell', { name: 'orders.paid', exact: true }).waitFor({ timeout: LIMIT });
      await subjects.getByRole('button', { name: 'Очистить тему orders.paid' }).click();
      const dialog = page.locator('.zevu-nats-purge-subject');
      await dialog.getByText('Вы уверены, что хотите удалить все сообщения в выбранной теме?').waitFor({ timeout: LIMIT });
      assert(/^\s*orders\.paid\s*$/.test(await dialog.locator('.ant-select-selection-item').innerText()), 'the row\'s subject is not chosen');
      await shot(page, 'nats-purge-subject');
      const from = seen.length;
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Поток успешно очищен');
      assert(calls(seen, from, /^POST \/core\/nats\/streams\/n1\/orders\?subjectName=orders\.paid$/).length === 1, `calls: ${calls(seen, from, /^POST /)}`);
      await overview.locator('[data-stat="msgs"]', { hasText: /^1$/ }).waitFor({ timeout: LIMIT });
      const left = await call(backend, 'GET', `/core/nats/messages/${BROKER}/orders?page=1&perPage=50`);
      const subjectsLeft = (left.items ?? []).map((m) => m.subject);
      assert(JSON.stringify(subjectsLeft) === '["orders.new"]', `left: ${JSON.stringify(subjectsLeft)}`);
    });

    await run('"Очистить поток" asks with the name in bold and empties the stream', async () => {
      await page.goto(`${base(origin)}/all-streams`);
      const row = page.locator('.zevu-nats-streams tr', { has: page.locator('.zevu-nats-stream-link', { hasText: /^orders$/ }) });
      await row.locator('td').nth(2).filter({ hasText: /^1$/ }).waitFor({ timeout: LIMIT });
      await row.getByRole('button', { name: 'Действия: orders' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Очистить поток' }).click();
      const question = page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите очистить поток' });
      await question.waitFor({ timeout: LIMIT });
      assert((await question.locator('b').innerText()) === 'orders', 'the name is not in bold');
      await shot(page, 'nats-purge-stream');
      await question.locator('.ant-btn-primary').click();
      await toast(page, 'Поток успешно очищен');
      await row.locator('td').nth(2).filter({ hasText: /^0$/ }).waitFor({ timeout: LIMIT });
      const left = await call(backend, 'GET', `/core/nats/streams/get/${BROKER}/orders`);
      assert(left.streamState.msgs === 0, `left: ${JSON.stringify(left.streamState)}`);
    });

    await run('a send goes to a concrete subject the stream\'s wildcard takes; a wildcard or a subject it does not take is refused', async () => {
      await call(backend, 'POST', `/core/nats/streams/${BROKER}`, { name: 'events', config: { subjects: ['events.>'] } });
      await openScreen(page, `${base(origin)}/all-streams/events`);
      await page.locator('.zevu-nats-send').click();
      const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
      const subject = drawer.getByLabel('Тема');
      await subject.waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      const submit = drawer.locator('.zevu-send-submit');
      for (const [typed, says] of [['events.>', 'Тема отправки не содержит * и >'], ['events.*', 'Тема отправки не содержит * и >'], ['other.created', 'Поток не принимает эту тему']]) {
        await subject.fill(typed);
        await drawer.getByText(says).waitFor({ timeout: LIMIT });
        await waitFor(`"${typed}" refused`, () => submit.isDisabled(), LIMIT);
      }
      await shot(page, 'nats-send-wildcard-refused');
      await subject.fill('events.created');
      await waitFor('the concrete subject taken', () => submit.isEnabled(), LIMIT);
      await drawer.locator('.monaco-editor').first().click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type('created event 1');
      const from = seen.length;
      await submit.click();
      await toast(page, 'Сообщение успешно отправлено');
      assert(calls(seen, from, /^POST \/core\/nats\/messages\/n1\/events\/events\.created/).length === 1, `sends: ${calls(seen, from, /^POST /)}`);
      const stored = await call(backend, 'GET', `/core/nats/messages/${BROKER}/events?page=1&perPage=10`);
      const subjects = JSON.stringify(stored).match(/"subject":"[^"]*"/g) ?? [];
      assert(subjects.length === 1 && subjects[0] === '"subject":"events.created"', `stored under: ${subjects}`);
      await call(backend, 'DELETE', `/core/nats/streams/${BROKER}/events?forceDelete=true`);
    });

    await run('a stream holding messages is deleted only once its box is ticked', async () => {
      await call(backend, 'POST', `/core/nats/streams/${BROKER}`, { name: 'scratch', config: { subjects: ['scratch.>'] } });
      await call(backend, 'POST', `/core/nats/messages/${BROKER}/scratch/scratch.a`, message('x'));
      await page.goto(`${base(origin)}/all-streams`);
      const row = page.locator('.zevu-nats-streams tr', { has: page.locator('.zevu-nats-stream-link', { hasText: /^scratch$/ }) });
      await row.waitFor({ timeout: LIMIT });
      await row.getByRole('button', { name: 'Действия: scratch' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Удалить поток' }).click();
      const dialog = page.locator('.zevu-nats-delete-stream');
      await dialog.getByText('Удалить поток содержащий сообщения').waitFor({ timeout: LIMIT });
      const ok = dialog.getByRole('button', { name: 'Подтвердить' });
      assert(await ok.isDisabled(), '"Подтвердить" enabled before the box');
      await dialog.getByRole('checkbox').check();
      await shot(page, 'nats-delete-stream');
      await ok.click();
      await toast(page, 'Поток успешно удален');
      await row.waitFor({ state: 'detached', timeout: LIMIT });
      const r = await backend.call('GET', `/core/nats/streams/get/${BROKER}/scratch`);
      assert(r.status !== 200, `the stream is still there: ${JSON.stringify(r)}`);
    });

    await run('a stream that does not exist shows the backend\'s error with "Повторить"', async () => {
      await openScreen(page, `${base(origin)}/all-streams/nowhere`);
      // The box shows at once with a general title; the backend's own text
      // follows when its answer has been read.
      const failed = page.locator('[data-screen="nats-stream"] .zevu-load-failed');
      await failed.filter({ hasText: 'Stream nowhere not found' }).waitFor({ timeout: LIMIT }).catch(() => {});
      const text = await failed.innerText();
      assert(/Stream nowhere not found/.test(text) && text.includes('Повторить'), `shown: ${text}`);
      await shot(page, 'nats-stream-error');
    });

    await run('with the server stopped the lists show the backend\'s error, never a blank page', async () => {
      await peers.stop('nats');
      await page.goto(`${base(origin)}/all-streams`);
      const failed = page.locator('[data-screen="nats-streams"] .zevu-load-failed');
      await failed.waitFor({ timeout: LIMIT });
      assert((await failed.innerText()).trim().length > 20, `shown: ${await failed.innerText()}`);
      await shot(page, 'nats-streams-error');
    });

    await run('no page error and no policy refusal on the way', async () => {
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  process.exit(1);
});
