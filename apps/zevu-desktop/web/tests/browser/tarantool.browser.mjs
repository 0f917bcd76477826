// Browser test of the Tarantool pages: the overview and configuration, the
// spaces with their tuples ("Новый кортеж", deletion, the read-only system
// spaces), the queues with the type filter and "Создание очереди", and a
// queue's overview and tasks (made, buried, deleted), in Debian's chromium
// against the built pages, the real backend and tarantool 2.6 from the peer
// harness with our stand-in of the queue module (filled and read back
// through net.box with the tarantool client).
//
// Nothing here is skipped: without the backend, the peer starter or the
// tarantool program the test fails with the reason. Screenshots go to
// ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, assertSoon, backendBin, check, checkAccessibility as a11y, dist, finish, launchBrowser, LIMIT, paneFitsWindows, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const BROKER = 'tnt1';
const TARANTOOL = process.env.ZEVU_TARANTOOL || '/usr/bin/tarantool';
const ONLY = process.env.ZEVU_TARANTOOL_ONLY ? new RegExp(process.env.ZEVU_TARANTOOL_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

// A net.box client: the code and the credentials come from the environment.
const CLIENT = `
local c = require('net.box').connect(os.getenv('TNT_URI'), {user = os.getenv('TNT_USER'), password = os.getenv('TNT_PASSWORD'), connect_timeout = 60})
if not c:is_connected() then io.stderr:write(tostring(c.error), '\\n') os.exit(2) end
local ok, res = pcall(function() return {c:eval(os.getenv('TNT_LUA'), {}, {timeout = 120})} end)
if not ok then io.stderr:write(tostring(res), '\\n') os.exit(1) end
print(require('json').encode(res))
os.exit(0)
`;

let peer;
/** Evaluates Lua on the server as the test's user; what it returns, as a list. */
function lua(code) {
  const r = spawnSync(TARANTOOL, ['-e', CLIENT], {
    env: { ...process.env, TNT_URI: `${peer.host}:${peer.port}`, TNT_USER: peer.user, TNT_PASSWORD: peer.password, TNT_LUA: code },
    encoding: 'utf8',
    timeout: 300000,
  });
  if (r.error) throw new Error(`tarantool client: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`tarantool client exited ${r.status}: ${r.stderr}\n${code}`);
  return JSON.parse(r.stdout.trim());
}

const base = (origin) => `${origin}/ui/brokers/tarantool/${BROKER}`;

async function shot(page, name) {
  // The picture is taken once drawers, dialogs and tables have finished moving.
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await a11y(page, name);
}

const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

/** Opens a select: the shown choice lies over its input, so the click goes to the box around both, as a user's does. */
async function openSelect(field) {
  await field.locator('xpath=ancestor::*[contains(concat(" ", @class, " "), " ant-select-selector ")][1]').click();
}

async function confirm(page, question) {
  const dialog = page.locator('.zevu-confirm');
  await dialog.getByText(question, { exact: true }).waitFor({ timeout: LIMIT });
  return dialog;
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(TARANTOOL)) throw new Error(`tarantool is not installed at ${TARANTOOL} (Debian package tarantool)`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['tarantool-queue']), startBackend()]);
  peer = peers['tarantool-queue'];
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, undefined, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => /Content Security Policy|unsafe-eval/i.test(m.text()) && errors.push(m.text()));

  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  lua(`
    local s = box.schema.space.create('users', {format = {{name = 'id', type = 'unsigned'}, {name = 'name', type = 'string'}, {name = 'meta', type = 'map', is_nullable = true}}})
    s:create_index('primary', {parts = {1, 'unsigned'}})
    for i = 1, 5 do s:insert{i, 'user' .. i, {age = 20 + i}} end
    local b = box.schema.space.create('bare')
    b:create_index('primary', {parts = {1, 'unsigned'}})
    require('queue').create_tube('mail', 'fifo')
    return true`);
  const added = await backend.call('POST', '/core/brokers/management', { type: 'TARANTOOL', name: BROKER, url: `${peer.host}:${peer.port}`, username: peer.user, password: peer.password });
  assert(added.status === 200 && added.body.enabled === true, `the broker was not registered: ${JSON.stringify(added)}`);

  try {
    await run('the overview shows the server figures while loading and once read, and the configuration below', async () => {
      // The review is held until the loading state has been seen.
      let release;
      const held = new Promise((r) => (release = r));
      await page.route(/\/core\/tarantool\/brokers\/[^/]+\/review$/, async (route) => {
        await held;
        await route.continue();
      });
      await page.goto(`${base(origin)}/broker`);
      await page.locator('.zevu-tnt-overview [role="status"][aria-busy="true"]').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'tarantool-overview-loading.png') });
      release();
      await page.locator('[data-stat="version"]').waitFor({ timeout: LIMIT });
      await page.unroute(/\/core\/tarantool\/brokers\/[^/]+\/review$/);
      const version = await page.locator('[data-stat="version"]').innerText();
      assert(/^2\./.test(version), `version: ${version}`);
      assert((await page.locator('[data-stat="status"]').innerText()) === 'RUNNING', 'status');
      assert(/^\d\d:\d\d:\d\d$|д/.test(await page.locator('[data-stat="uptime"]').innerText()), 'uptime');
      assert(Number(await page.locator('[data-stat="tuples"]').innerText()) >= 5, 'tuples');
      for (const label of ['Статус', 'Версия', 'Время работы', 'Состояние выборов', 'Номер последней записи', 'Кол-во ошибок', 'Кол-во пространств', 'Всего кортежей', 'Режим для чтения', 'Является лидером', 'Используемая память', 'Размер арены', 'Общий объём квоты', 'Кол-во объектов']) {
        assert(await page.getByText(label, { exact: true }).isVisible(), `no "${label}"`);
      }
      await page.locator('[data-screen="tarantool-config"]').getByText('memtx_memory', { exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'tarantool-overview');
    });

    await run('spaces: the user\'s by default, the system spaces on request, none for a search that matches nothing', async () => {
      await openScreen(page, `${base(origin)}/space`);
      const table = page.locator('[data-screen="tarantool-spaces"]');
      await table.getByRole('link', { name: 'users', exact: true }).waitFor({ timeout: LIMIT });
      assert((await table.getByRole('link', { name: '_schema', exact: true }).count()) === 0, 'a system space without asking');
      const usersRow = table.locator('tr', { has: page.getByRole('link', { name: 'users', exact: true }) });
      assert((await usersRow.locator('td').nth(2).innerText()) === '5', `tuples of users: ${await usersRow.locator('td').nth(2).innerText()}`);
      await shot(page, 'tarantool-spaces');
      await paneFitsWindows(page, 'tarantool-spaces');
      await page.getByRole('switch', { name: 'Системные пространства' }).click();
      await page.waitForURL(/showInternal=true/);
      await table.getByRole('link', { name: '_schema', exact: true }).waitFor({ timeout: LIMIT });
      assert((await table.locator('tr', { has: page.getByRole('link', { name: '_schema', exact: true }) }).getByRole('button', { name: /^Удалить пространство/ }).count()) === 0, '_schema offers deletion');
      await page.getByRole('searchbox', { name: 'Поиск' }).fill('no-such-space');
      await page.waitForURL(/search=no-such-space/);
      await table.getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await shot(page, 'tarantool-spaces-empty');
    });

    await run('a user space: rows open to their named values, "Новый кортеж" takes one value per field, a tuple is deleted after a question', async () => {
      await openScreen(page, `${base(origin)}/space`);
      await page.getByRole('link', { name: 'users', exact: true }).click();
      await page.waitForURL(/\/space\/users\/tuple/);
      const screen = page.locator('[data-screen="tarantool-tuples"]');
      await screen.getByText('[1,"user1",{"age":21}]').waitFor({ timeout: LIMIT });
      await screen.locator('tr', { hasText: '[1,"user1"' }).getByRole('button', { name: /развернуть|expand/i }).click();
      const named = screen.locator('pre.zevu-tnt-json').first();
      await named.waitFor({ timeout: LIMIT });
      const text = await named.innerText();
      assert(text.includes('\n  "id": 1,') && text.includes('"meta": {\n    "age": 21') && text.includes('"name": "user1"'), `named values: ${text}`);
      await shot(page, 'tarantool-tuples');

      await page.getByRole('button', { name: 'Новый кортеж' }).click();
      const drawer = page.locator('.zevu-tnt-tuple-drawer');
      await drawer.waitFor({ timeout: LIMIT });
      for (const f of ['id', 'name', 'meta']) await drawer.getByLabel(f, { exact: true }).waitFor({ timeout: LIMIT });
      let from = seen.length;
      await drawer.getByLabel('id', { exact: true }).fill('x7');
      await drawer.getByLabel('name', { exact: true }).fill('Новый');
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await drawer.getByText('Введите целое число').waitFor({ timeout: LIMIT });
      assert(calls(seen, from, /^POST /).length === 0, 'a bad id was sent');
      await shot(page, 'tarantool-tuple-drawer');
      await drawer.getByLabel('id', { exact: true }).fill('42');
      await drawer.getByLabel('meta', { exact: true }).fill('{"role":"admin"}');
      from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Кортеж успешно создан');
      const post = calls(seen, from, /^POST \/core\/tarantool\/tnt1\/spaces\/users\/tuples$/);
      assert(post.length === 1, `calls: ${calls(seen, from, /^POST /)}`);
      assert(bodies.get(post[0]) === JSON.stringify({ values: [{ value: 42 }, { value: 'Новый' }, { value: { role: 'admin' } }] }), `sent ${bodies.get(post[0])}`);
      assert(JSON.stringify(lua("return box.space.users:get{42}")[0]) === '[42,"Новый",{"role":"admin"}]', 'not stored');
      await screen.getByText('[42,"Новый",{"role":"admin"}]').waitFor({ timeout: LIMIT });

      from = seen.length;
      await screen.locator('tr', { hasText: '[42,"Новый"' }).getByRole('button', { name: /^Удалить кортеж/ }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить кортеж [42,"Новый",{"role":"admin"}]?');
      await shot(page, 'tarantool-tuple-delete');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Кортеж успешно удален');
      const del = calls(seen, from, /^DELETE /);
      assert(del.length === 1 && bodies.get(del[0]) === JSON.stringify({ index: 'primary', value: { value: 42 } }), `sent ${del} ${bodies.get(del[0])}`);
      assert(lua('return box.space.users:get{42}').length === 0 || lua('return box.space.users:get{42}')[0] === null, 'still stored');
      await screen.getByText('[42,"Новый"').waitFor({ state: 'detached', timeout: LIMIT });
      await page.getByRole('button', { name: 'Назад' }).click();
      await page.waitForURL(/\/space$/);
    });

    await run('"_schema" offers no new tuple and no deletion; a space without a format offers none either', async () => {
      await openScreen(page, `${base(origin)}/space/_schema/tuple`);
      const screen = page.locator('[data-screen="tarantool-tuples"]');
      await screen.getByText('"version"').first().waitFor({ timeout: LIMIT });
      await screen.getByText('Системное пространство: только чтение').waitFor();
      assert((await page.getByRole('button', { name: 'Новый кортеж' }).count()) === 0, '"_schema" offers "Новый кортеж"');
      assert((await screen.getByRole('button', { name: /^Удалить кортеж/ }).count()) === 0, '"_schema" offers deletion');
      await shot(page, 'tarantool-tuples-system');
      await openScreen(page, `${base(origin)}/space/bare/tuple`);
      await page.locator('[data-screen="tarantool-tuples"]').getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      assert((await page.getByRole('button', { name: 'Новый кортеж' }).count()) === 0, 'a space without fields offers "Новый кортеж"');
    });

    await run('"Создание очереди": FIFO shows neither "Вместимость" nor "Перерыв", LIM_FIFO_TTL both; durations go in microseconds', async () => {
      await openScreen(page, `${base(origin)}/queues`);
      const screen = page.locator('[data-screen="tarantool-queues"]');
      await screen.getByRole('link', { name: 'mail', exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'tarantool-queues');
      await page.getByRole('button', { name: 'Новая очередь' }).click();
      const drawer = page.locator('.zevu-tnt-create-queue');
      await drawer.getByLabel('Имя', { exact: true }).waitFor({ timeout: LIMIT });
      assert((await drawer.getByLabel('Вместимость').count()) === 0 && (await drawer.getByLabel('Перерыв').count()) === 0, 'FIFO shows capacity or timeout');
      assert((await drawer.getByLabel('Время жизни').count()) === 0, 'FIFO shows a time to live');
      for (const box of ['При изменении задачи', 'Временный', 'if_not_exists']) assert(await drawer.getByRole('checkbox', { name: box }).isVisible(), `no "${box}"`);
      await shot(page, 'tarantool-create-queue-fifo');
      // By keyboard: Escape closes the drawer.
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the focus back on "Новая очередь"', () => page.evaluate(() => document.activeElement?.textContent?.includes('Новая очередь')), LIMIT);
      // Enter on the focused button opens it again.
      await page.keyboard.press('Enter');
      await drawer.getByLabel('Имя', { exact: true }).waitFor({ timeout: LIMIT });
      await drawer.getByRole('button', { name: 'Отмена' }).click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.getByRole('button', { name: 'Новая очередь' }).click();
      await drawer.getByLabel('Имя', { exact: true }).fill('jobs');
      await openSelect(drawer.getByLabel('Тип', { exact: true }));
      await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="LIM_FIFO_TTL"]').click();
      await drawer.getByLabel('Вместимость').waitFor({ timeout: LIMIT });
      await drawer.getByLabel('Перерыв').waitFor();
      for (const f of ['Приоритет', 'Время жизни', 'Время выполнения', 'Задержка (сек)']) await drawer.getByLabel(f, { exact: true }).waitFor();
      await drawer.getByLabel('Вместимость').fill('10');
      await drawer.getByLabel('Время жизни', { exact: true }).fill('01:00:00');
      await drawer.getByLabel('Перерыв').fill('00:00:90');
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await drawer.getByText('Введите время как чч:мм:сс (минуты и секунды до 59)').waitFor({ timeout: LIMIT });
      await drawer.getByLabel('Перерыв').fill('00:00:30');
      await shot(page, 'tarantool-create-queue-lim');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await toast(page, 'Очередь успешно создана');
      const post = calls(seen, from, /^POST \/core\/tarantool\/tnt1\/queues\/jobs/);
      assert(post.length === 1 && /[?&]type=LIM_FIFO_TTL/.test(post[0]), `calls: ${post}`);
      assert(bodies.get(post[0]) === JSON.stringify({ options: { capacity: 10, ttl: 3600000000, timeout: 30000000 } }), `sent ${bodies.get(post[0])}`);
      const stored = lua("return box.space._queue:get{'jobs'}")[0];
      assert(stored[3] === 'limfifottl' && stored[4].ttl === 3600000000 && stored[4].capacity === 10, `stored ${JSON.stringify(stored)}`);
      const row = screen.locator('tr', { has: page.getByRole('link', { name: 'jobs', exact: true }) });
      await row.waitFor({ timeout: LIMIT });
      assert((await row.locator('.zevu-tnt-options').innerText()) === '3', 'options count');
      assert((await row.locator('.zevu-tnt-options').getAttribute('data-options')).includes('ttl: 01:00:00'), 'ttl not shown as a duration');
    });

    await run('the type filter keeps the address and shows only that type', async () => {
      await openScreen(page, `${base(origin)}/queues`);
      const screen = page.locator('[data-screen="tarantool-queues"]');
      await screen.getByRole('link', { name: 'jobs', exact: true }).waitFor({ timeout: LIMIT });
      await openSelect(page.getByRole('combobox', { name: 'Тип очереди' }));
      await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="FIFO"]').click();
      await page.waitForURL(/[?&]type=FIFO(&|$)/);
      await screen.getByRole('link', { name: 'jobs', exact: true }).waitFor({ state: 'detached', timeout: LIMIT });
      assert(await screen.getByRole('link', { name: 'mail', exact: true }).isVisible(), 'the FIFO queue went');
      await page.reload();
      await screen.getByRole('link', { name: 'mail', exact: true }).waitFor({ timeout: LIMIT });
      assert((await screen.getByRole('link', { name: 'jobs', exact: true }).count()) === 0, 'the filter was lost on reload');
      await shot(page, 'tarantool-queues-fifo');
    });

    await run('a queue\'s tasks: one made with its options, buried ("Закрыть"), deleted; the overview counts them', async () => {
      await openScreen(page, `${base(origin)}/queues`);
      await page.getByRole('link', { name: 'jobs', exact: true }).click();
      await page.waitForURL(/\/queues\/jobs$/);
      await page.locator('[data-stat="total"]').waitFor({ timeout: LIMIT });
      assert((await page.locator('[data-stat="total"]').innerText()) === '0', 'tasks before');
      for (const label of ['Всего задач', 'Готово', 'В работе', 'Задержано', 'Закрыто', 'Завершено', 'Добавленные', 'Подтвержденные', 'Взятые в работу', 'Восстановленные', 'Отложенные', 'Удаленные']) {
        assert(await page.getByText(label, { exact: true }).isVisible(), `no "${label}"`);
      }
      await shot(page, 'tarantool-queue-overview');
      await page.getByRole('tab', { name: 'Задачи' }).click();
      await page.waitForURL(/\/queues\/jobs\/tasks$/);
      const tasks = page.locator('[data-screen="tarantool-tasks"]');
      await tasks.getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Новая задача' }).click();
      const drawer = page.locator('.zevu-tnt-create-task');
      await drawer.locator('.monaco-editor').waitFor({ timeout: LIMIT });
      let from = seen.length;
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await drawer.getByText('Обязательное поле').waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor').click();
      await page.keyboard.type('{"order": 7');
      await drawer.getByRole('button', { name: 'Параметры задачи' }).click();
      await drawer.getByLabel('pri', { exact: true }).fill('3');
      await drawer.getByLabel('ttr', { exact: true }).fill('00:00:45');
      // Closing the section clears what it held; opened again it is empty.
      await drawer.getByRole('button', { name: 'Параметры задачи' }).click();
      await drawer.getByRole('button', { name: 'Параметры задачи' }).click();
      await assertSoon(async () => (await drawer.getByLabel('pri', { exact: true }).inputValue()) === '', 'closing the options kept them');
      await drawer.getByLabel('ttl', { exact: true }).fill('00:10:00');
      await shot(page, 'tarantool-create-task');
      from = seen.length;
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await toast(page, 'Задача успешно создана');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const post = calls(seen, from, /^POST \/core\/tarantool\/tnt1\/jobs\/tasks$/);
      assert(post.length === 1, `calls: ${calls(seen, from, /^POST /)}`);
      const sent = JSON.parse(bodies.get(post[0]));
      assert(JSON.stringify(JSON.parse(sent.data)) === '{"order":7}' && JSON.stringify(sent.options) === '{"ttl":600000000}', `sent ${bodies.get(post[0])}`);
      const row = tasks.locator('tr', { has: page.locator('[data-task="0"]') });
      await row.locator('[data-value="READY"]').waitFor({ timeout: LIMIT });
      await shot(page, 'tarantool-tasks');

      await row.getByRole('button', { name: 'Закрыть' }).click();
      await toast(page, 'Задача успешно отменена');
      await row.locator('[data-value="BURIED"]').waitFor({ timeout: LIMIT });
      assert(lua("return box.space.jobs:get{0}")[0][1] === '!', 'not buried on the server');
      assert((await row.getByRole('button', { name: 'Закрыть' }).count()) === 0, 'a buried task offers "Закрыть"');

      await page.getByRole('tab', { name: 'Обзор' }).click();
      await waitFor('the counts', async () => (await page.locator('[data-stat="buried"]').innerText()) === '1' && (await page.locator('[data-stat="put"]').innerText()) === '1', LIMIT);
      await page.getByRole('tab', { name: 'Задачи' }).click();
      from = seen.length;
      await row.getByRole('button', { name: 'Удалить' }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить задачу 0?');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Задача успешно удалена');
      assert(calls(seen, from, /^DELETE \/core\/tarantool\/tnt1\/jobs\/tasks\/0$/).length === 1, `calls: ${calls(seen, from, /^DELETE /)}`);
      await tasks.getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      assert(lua('return box.space.jobs:count()')[0] === 0, 'the task is still stored');
    });

    await run('a queue is deleted after its question', async () => {
      await openScreen(page, `${base(origin)}/queues`);
      const screen = page.locator('[data-screen="tarantool-queues"]');
      await screen.getByRole('button', { name: 'Удалить очередь jobs' }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить очередь jobs?');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Очередь успешно удалена');
      await screen.getByRole('link', { name: 'jobs', exact: true }).waitFor({ state: 'detached', timeout: LIMIT });
      assert(lua("return box.space._queue:get{'jobs'}").length === 0 || lua("return box.space._queue:get{'jobs'}")[0] === null, 'still in _queue');
    });

    await run('failing reads show the backend\'s text', async () => {
      await page.goto(`${origin}/ui/brokers/tarantool/no-such-broker/space`);
      // The box shows at once with a general title; the backend's own text
      // follows when its answer has been read.
      const alert = page.locator('[data-screen="tarantool-spaces"] .zevu-load-failed');
      await alert.filter({ hasText: /BROKER_NOT_FOUND|not found|no-such-broker/i }).waitFor({ timeout: LIMIT }).catch(() => {});
      const text = await alert.innerText();
      assert(/BROKER_NOT_FOUND|not found|no-such-broker/i.test(text), `shown: ${text}`);
      await shot(page, 'tarantool-spaces-error');
      await page.goto(`${base(origin)}/queues/no_such_queue`);
      const failed = page.locator('[data-screen="tarantool-queue-overview"] .zevu-load-failed');
      await failed.filter({ hasText: /no_such_queue|not found/i }).waitFor({ timeout: LIMIT }).catch(() => {});
      assert(/no_such_queue|not found/i.test(await failed.innerText()), `shown: ${await failed.innerText()}`);
      await shot(page, 'tarantool-queue-error');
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
  console.log('0 passed, 1 failed');
  process.exit(1);
});
