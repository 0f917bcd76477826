// The scenario section in chromium against the backend from the build and its
// scenario engine, browser and backend both in Europe/Moscow (so that a shift
// between local time and UTC shows): groups, scenarios added, dragged between
// groups (and put back when the move fails), renamed with the forced save
// after a full version store, copied, starred, deleted; an export file
// imported; a run started and stopped with its live status toasts; schedules
// ("Запуск по дням" and a one-time run that fires at the chosen local minute
// on a scenario of a TIMER and a SCRIPT step); the run history filtered and
// sorted; the monitoring charts and counters; versions made current and
// deleted. Screenshots go to ZEVU_ARTEFACTS.
process.env.TZ = 'Europe/Moscow';

import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  artefacts, assert, backendBin, check, checkAccessibility, chooseOption, closeNotices, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, toast, waitFor,
} from './harness.mjs';

// ---- page helpers ---------------------------------------------------------------------

async function shot(page, name) {
  await settle(page);
  await page.locator('.ant-spin-spinning').first().waitFor({ state: 'detached', timeout: LIMIT }).catch(() => {});
  // A table's loading veil fades out: the picture is taken once it has gone.
  await settle(page);
  await page.screenshot({ path: join(artefacts, `scenarios-${name}.png`) });
  await checkAccessibility(page, `scenarios-${name}`);
}

/** The frame fills its title slot once the page has drawn: the title is waited for, not read at once. */
async function titleIs(page, want) {
  let title = '';
  await waitFor(`the title "${want}"`, async () => (title = (await page.locator('#page-header-title-container').innerText()).trim()) === want, LIMIT)
    .catch(() => assert(false, `title "${title}"`));
}

async function closeToasts(page) {
  await closeNotices(page);
  await waitFor('the toasts to go', async () => (await page.locator('.zevu-toast').count()) === 0, LIMIT).catch(() => {});
}

const item = (page, name) => page.locator(`.zevu-scn-item[data-name="${name}"]`);
const node = (page, name) => page.locator(`.zevu-scn-node[data-name="${name}"]`);
const tab = (page, title) => page.locator(`.zevu-scn-tab[data-title="${title}"]`);
const modal = (page, title) => page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal', { has: page.locator('.ant-modal-title', { hasText: title }) });
const esc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function menu(page, name, entry) {
  await item(page, name).hover();
  await item(page, name).locator('.zevu-scn-more').click();
  const e = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: new RegExp(`^${esc(entry)}$`) }).last();
  await e.waitFor({ timeout: LIMIT });
  await e.click();
}

async function groupMenu(page, name, entry) {
  await node(page, name).hover();
  await node(page, name).locator('.zevu-scn-more').click();
  const e = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: new RegExp(`^${esc(entry)}$`) }).last();
  await e.waitFor({ timeout: LIMIT });
  await e.click();
}

/** Picks an option of the select labelled `label` inside `scope`, by its text. */
async function choose(page, scope, label, option) {
  await chooseOption(page, scope.getByLabel(label, { exact: true }), option);
}

async function expand(page, name) {
  const n = node(page, name);
  await n.waitFor({ timeout: LIMIT });
  if ((await n.getAttribute('aria-expanded')) !== 'true') await n.locator('.zevu-scn-expander').click();
}

async function drag(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + 40, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 50, a.y + a.height / 2 + 8, { steps: 4 });
  await page.locator('.zevu-scn-drag-label').waitFor({ timeout: LIMIT });
  await page.mouse.move(b.x + 60, b.y + b.height / 2, { steps: 10 });
  await page.mouse.up();
}

/** The workspace afresh, with "Все" open: a check starts from there, whatever the one before left open. */
async function fresh(page, origin) {
  await page.goto(`${origin}/ui/scenarios/list`);
  await expand(page, 'Все');
  await page.locator('.zevu-scn-item').first().waitFor({ timeout: LIMIT });
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const pad = (n) => String(n).padStart(2, '0');
const localDigits = (d) => `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
const dashed = (d) => `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;

/** A graph of a pause and a script that sets one variable. */
const timerThenScript = (pause) => ({
  nodes: [
    { uuid: 'pause', type: 'TIMER', name: 'Пауза', properties: { type: 'TIMER', duration: pause } },
    { uuid: 'script', type: 'SCRIPT', name: 'Скрипт', properties: { type: 'SCRIPT', script: 'execution.setVariable("done", true);' } },
  ],
  edges: [{ sourceRef: 'pause', targetRef: 'script' }],
});

async function scenarioWithGraph(backend, name, pause) {
  const made = await call(backend, 'POST', `/core/scenarios/${encodeURIComponent(name)}?maxVersions=20`);
  await call(backend, 'PUT', '/core/scenarios', { id: made.id, name, schema: timerThenScript(pause) });
  return made.id;
}

async function scenarios(backend) {
  return (await call(backend, 'GET', '/core/scenarios?page=1&perPage=200')).items ?? [];
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const files = mkdtempSync(join(tmpdir(), 'zevu-scenarios-test-'));
  const browser = await launchBrowser();
  const backend = await startBackend({ TZ: 'Europe/Moscow' }).catch(async (e) => {
    await browser.close();
    throw e;
  });
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  const timerScript = await scenarioWithGraph(backend, 'Таймер и скрипт', 'PT1S');
  // Stopped by the test while it waits: its timer outlasts every wait before the stop.
  const long = await scenarioWithGraph(backend, 'Долгий', 'PT1800S');
  let onceAt = null;

  try {
    await check('the browser runs in Moscow time', async () => {
      await page.goto(`${origin}/ui/scenarios`);
      const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
      assert(zone === 'Europe/Moscow', `the browser's zone is ${zone}`);
    });

    await check('"/ui/scenarios" opens the list with the section tabs, the tree and the empty content', async () => {
      await page.waitForURL(/\/ui\/scenarios\/list/, { timeout: LIMIT });
      let tabs = [];
      await waitFor('the section tabs', async () => (tabs = await page.locator('.zevu-scenarios-tabs .ant-tabs-tab').allInnerTexts()).join('|') === 'Мониторинг|Список сценариев|Соединения', LIMIT)
        .catch(() => assert(false, `tabs: ${tabs}`));
      await node(page, 'Все').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-scn-nothing', { hasText: 'Выберите сущность для просмотра' }).waitFor({ timeout: LIMIT });
      await titleIs(page, 'Сценарии');
    });

    await check('a group is added from the side panel; its empty note offers a scenario in that group', async () => {
      await page.getByRole('button', { name: 'Добавить группу' }).click();
      const m = modal(page, 'Добавить группу');
      await m.waitFor({ timeout: LIMIT });
      await shot(page, 'add-group');
      await m.getByLabel('Имя').fill('Группа А');
      await m.getByLabel('Имя').press('Enter');
      await toast(page, 'Группа сценариев успешно добавлена', { kind: 'any' });
      await expand(page, 'Группа А');
      const note = page.locator('[data-empty-group]');
      await note.waitFor({ timeout: LIMIT });
      const text = await note.innerText();
      assert(text.includes('Группа пуста.') && text.includes('Добавьте сценарий') && text.includes(', чтобы начать работу.'), `note: ${text}`);
      await note.getByRole('button', { name: 'Добавьте сценарий' }).click();
      const add = modal(page, 'Добавить сценарий');
      await add.waitFor({ timeout: LIMIT });
      const group = await add.locator('.ant-select-selection-item').first().innerText();
      assert(group === 'Группа А', `the default group is ${group}`);
      await settle(page);
      await add.getByLabel('Имя').focus();
      await page.keyboard.press('Escape');
      await add.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('a scenario added from the tab bar opens in a pinned tab', async () => {
      await node(page, 'Все').click();
      await page.getByRole('button', { name: 'Добавить сценарий' }).click();
      const m = modal(page, 'Добавить сценарий');
      await m.waitFor({ timeout: LIMIT });
      const ok = m.getByRole('button', { name: 'Добавить' });
      assert(await ok.isDisabled(), 'the submit button is enabled on an empty form');
      await m.getByLabel('Имя').fill('x'.repeat(71));
      await m.getByLabel('Имя').blur();
      await m.getByText('Максимальная длина строки — 70 символов').waitFor({ timeout: LIMIT });
      await m.getByLabel('Имя').fill('Первый сценарий');
      await m.getByLabel('Тайм-аут').fill('PT5M');
      await shot(page, 'add-scenario');
      await ok.click();
      await toast(page, 'Сценарий успешно добавлен', { kind: 'any' });
      const t = tab(page, 'Первый сценарий');
      await t.waitFor({ timeout: LIMIT });
      assert((await t.getAttribute('data-preview')) === 'false', 'the new scenario\'s tab is a preview');
      const made = (await scenarios(backend)).find((s) => s.name === 'Первый сценарий');
      assert(made && !made.groupId && made.timeout === 'PT5M' && made.maxVersions === 10, `stored: ${JSON.stringify(made)}`);
      const stored = await page.evaluate(() => localStorage.getItem('zevu-workspace-tabs:scenarios'));
      assert(stored && JSON.parse(stored).state.tabs.some((x) => x.title === 'Первый сценарий' && x.entityId === made.id), `stored tabs: ${stored}`);
      await expand(page, 'Все');
      await item(page, 'Первый сценарий').waitFor({ timeout: LIMIT });
      await item(page, 'Таймер и скрипт').click();
      await waitFor('the preview tab', async () => (await tab(page, 'Таймер и скрипт').getAttribute('data-preview')) === 'true', LIMIT);
      await page.reload();
      await tab(page, 'Первый сценарий').waitFor({ timeout: LIMIT });
      await tab(page, 'Таймер и скрипт').waitFor({ timeout: LIMIT });
      await closeToasts(page);
      await expand(page, 'Все');
      await item(page, 'Первый сценарий').waitFor({ timeout: LIMIT });
      await shot(page, 'workspace');
    });

    await check('a scenario is dragged into a group and back onto "Все"; a refused move is put back', async () => {
      const id = (await scenarios(backend)).find((s) => s.name === 'Первый сценарий').id;
      const group = (await call(backend, 'GET', '/core/scenarios/groups')).find((g) => g.name === 'Группа А').id;
      await expand(page, 'Группа А');
      await drag(page, item(page, 'Первый сценарий'), node(page, 'Группа А'));
      await toast(page, 'Сценарий успешно перемещён', { kind: 'any' });
      assert(seen.includes(`PATCH /core/scenarios/${id}/${group}`), 'no MoveScenario');
      await page.locator(`.zevu-scn-item[data-name="Первый сценарий"]`).first().waitFor({ timeout: LIMIT });
      await waitFor('the scenario in the group', async () => (await scenarios(backend)).find((s) => s.id === id)?.groupId === group, LIMIT);
      await closeToasts(page);
      // A drop onto its own group sends nothing.
      const before = seen.length;
      await drag(page, item(page, 'Первый сценарий'), node(page, 'Группа А'));
      assert(!seen.slice(before).some((s) => s.startsWith('PATCH')), `a drop onto its own group sent ${seen.slice(before)}`);
      // Refused: the item goes back where it was, with the error toast.
      await page.route(`**/core/scenarios/${id}?*`, (r) => (r.request().method() === 'PATCH' ? r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"move refused for the test"}' }) : r.continue()));
      await drag(page, item(page, 'Первый сценарий'), node(page, 'Все'));
      await toast(page, 'move refused for the test', { kind: 'any' });
      await waitFor('the item back in its group', async () => (await page.locator('.zevu-scn-item[data-name="Первый сценарий"]').count()) === 1, LIMIT);
      await page.unroute(`**/core/scenarios/${id}?*`);
      await closeToasts(page);
      await drag(page, item(page, 'Первый сценарий'), node(page, 'Все'));
      await toast(page, 'Сценарий успешно перемещён', { kind: 'any' });
      assert(seen.some((s) => s.startsWith(`PATCH /core/scenarios/${id}?scenarioName=`) && !s.includes('groupId')), 'no rename without a group');
      await waitFor('the scenario without a group', async () => !(await scenarios(backend)).find((s) => s.id === id)?.groupId, LIMIT);
      await page.locator('[data-empty-group]').waitFor({ timeout: LIMIT });
      await closeToasts(page);
    });

    await check('a rename refused for a full version store is saved by force', async () => {
      const id = (await scenarios(backend)).find((s) => s.name === 'Первый сценарий').id;
      for (let i = 0; i < 30; i++) {
        const r = await backend.call('PATCH', `/core/scenarios/${id}?scenarioName=${encodeURIComponent(`Первый сценарий ${i}`)}`);
        if (r.status === 400) break;
        assert(r.status === 200, `rename ${i}: ${r.status}`);
      }
      await call(backend, 'PATCH', `/core/scenarios/${id}?scenarioName=${encodeURIComponent('Первый сценарий')}&force=true`);
      await page.reload();
      await expand(page, 'Все');
      await menu(page, 'Первый сценарий', 'Изменить');
      const m = modal(page, 'Изменить сценарий');
      await m.waitFor({ timeout: LIMIT });
      assert((await m.getByLabel('Тайм-аут').inputValue()) === 'PT5M', 'the time-out is not filled');
      await shot(page, 'edit-scenario');
      await m.getByLabel('Имя').fill('Переименованный');
      await m.getByLabel('Тайм-аут').fill('');
      await m.getByRole('button', { name: 'Сохранить' }).click();
      const warn = modal(page, 'Предупреждение');
      await warn.waitFor({ timeout: LIMIT });
      await warn.getByText('Вы достигли максимального количества версий текущего сценария').waitFor({ timeout: LIMIT });
      await shot(page, 'max-versions');
      await warn.getByRole('button', { name: 'Сохранить принудительно' }).click();
      await toast(page, 'Сценарий успешно обновлен', { kind: 'any' });
      const renames = seen.filter((s) => s.startsWith(`PATCH /core/scenarios/${id}?scenarioName=%D0%9F%D0%B5%D1%80%D0%B5`));
      assert(renames.length === 2 && !renames[0].includes('force') && renames[1].includes('force=true') && !renames[1].includes('timeout'), `renames: ${renames}`);
      await item(page, 'Переименованный').waitFor({ timeout: LIMIT });
      await tab(page, 'Переименованный').waitFor({ timeout: LIMIT });
      const stored = (await scenarios(backend)).find((s) => s.id === id);
      assert(stored.name === 'Переименованный' && stored.timeout === 'PT5M', `stored: ${JSON.stringify(stored)}`);
      await closeToasts(page);
    });

    await check('a scenario is copied, starred (and listed alone under "Только избранные"), and deleted after the question', async () => {
      await menu(page, 'Переименованный', 'Скопировать');
      await toast(page, 'Сценарий успешно скопирован', { kind: 'any' });
      await item(page, 'Переименованный (copy)').waitFor({ timeout: LIMIT });
      await menu(page, 'Таймер и скрипт', 'Добавить в избранное');
      await toast(page, 'Сценарий успешно добавлен в избранное', { kind: 'any' });
      await item(page, 'Таймер и скрипт').locator('.zevu-scn-star').waitFor({ timeout: LIMIT });
      const star = page.getByRole('button', { name: 'Только избранные' });
      await star.click();
      await waitFor('only the favourite listed', async () => (await page.locator('.zevu-scn-item').allInnerTexts()).join('|') === 'Таймер и скрипт', LIMIT);
      assert((await star.getAttribute('aria-pressed')) === 'true', 'the star is not pressed');
      assert(new URL(page.url()).searchParams.get('onlyFavorites') === 'true', `address: ${page.url()}`);
      const settings = await call(backend, 'GET', '/core/user/settings/search');
      assert(settings.onlyFavorites === true, `stored settings: ${JSON.stringify(settings)}`);
      await star.click();
      await item(page, 'Переименованный (copy)').waitFor({ timeout: LIMIT });
      await closeToasts(page);
      await menu(page, 'Переименованный (copy)', 'Удалить');
      const ask = page.locator('.zevu-confirm');
      await ask.getByText('Вы действительно хотите удалить сценарий Переименованный (copy)?').waitFor({ timeout: LIMIT });
      await shot(page, 'delete-scenario');
      await ask.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Сценарий успешно удален', { kind: 'any' });
      await item(page, 'Переименованный (copy)').waitFor({ state: 'detached', timeout: LIMIT });
      await closeToasts(page);
    });

    await check('outside the desktop shell the scenario menu offers sharing with chosen users', async () => {
      await fresh(page, origin);
      await menu(page, 'Таймер и скрипт', 'Поделиться');
      const d = page.locator('.zevu-scn-share');
      await d.locator('.ant-drawer-title', { hasText: 'Поделиться сценарием Таймер и скрипт' }).waitFor({ timeout: LIMIT });
      assert(await d.getByRole('button', { name: 'Поделиться' }).isDisabled(), 'shared with nobody chosen');
      await d.getByLabel('Комментарий').fill('посмотри');
      await shot(page, 'share');
      await d.getByLabel('Комментарий').press('Escape');
      await d.locator('.ant-drawer-content').waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('the import drawer refuses a file that is no JSON or no export, and imports an export file', async () => {
      const exported = await call(backend, 'GET', `/core/scenarios/${timerScript}`);
      const file = join(files, 'Таймер и скрипт.json');
      writeFileSync(file, JSON.stringify({ scenario: { ...exported, version: { ...exported.version, version: exported.version.version.slice(-6) } }, resources: { requests: [], templates: {} } }, null, 2));
      writeFileSync(join(files, 'broken.json'), '{ "scenario": ');
      writeFileSync(join(files, 'other.json'), JSON.stringify({ scenario: {}, resources: { requests: {} } }));
      await page.getByRole('button', { name: 'Импортировать сценарий' }).click();
      const d = page.locator('.ant-drawer', { has: page.locator('.ant-drawer-title', { hasText: 'Импортировать сценарий' }) });
      await d.waitFor({ timeout: LIMIT });
      await d.locator('input[type="file"]').setInputFiles(join(files, 'broken.json'));
      await d.getByText('Недопустимый файл JSON').waitFor({ timeout: LIMIT });
      await d.locator('input[type="file"]').setInputFiles(join(files, 'other.json'));
      await toast(page, 'Недопустимое содержание файла', { kind: 'any' });
      assert(await d.getByRole('button', { name: 'Подтвердить' }).isDisabled(), 'a refused file can be imported');
      await d.locator('input[type="file"]').setInputFiles(file);
      await waitFor('the name from the file', async () => (await d.getByLabel('Имя').inputValue()) === 'Таймер и скрипт', LIMIT);
      await d.getByLabel('Имя').fill('Импортированный');
      await shot(page, 'import');
      await d.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Сценарий успешно импортирован', { kind: 'any' });
      await item(page, 'Импортированный').waitFor({ timeout: LIMIT });
      const imported = (await scenarios(backend)).find((s) => s.name === 'Импортированный');
      const full = await call(backend, 'GET', `/core/scenarios/${imported.id}`);
      assert(full.schema.nodes.map((n) => n.type).join(',') === 'TIMER,SCRIPT', `imported graph: ${JSON.stringify(full.schema)}`);
      await closeToasts(page);
    });

    await check('a one-time schedule is sent as the local minute chosen and listed back in local time', async () => {
      await fresh(page, origin);
      await menu(page, 'Таймер и скрипт', 'Расписание');
      const list = modal(page, 'Список расписаний');
      await list.waitFor({ timeout: LIMIT });
      await list.getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await shot(page, 'schedules-empty');
      await list.getByRole('button', { name: 'Добавить' }).click();
      const add = modal(page, 'Добавить расписание');
      await add.waitFor({ timeout: LIMIT });
      await add.getByLabel('Имя').fill('Один раз');
      // The backend takes only a time still to come: the first whole minute
      // more than a minute ahead leaves the dialog a minute to send it, and
      // the later check waits no longer for the run than that minute needs.
      const now = new Date();
      onceAt = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes() + 2, 0, 0);
      const picker = add.getByLabel('Дата и время запуска');
      await picker.click();
      await picker.fill(localDigits(onceAt));
      await picker.press('Enter');
      await settle(page);
      await shot(page, 'add-schedule');
      await add.getByRole('button', { name: 'Добавить' }).click();
      await toast(page, 'Расписание успешно добавлено', { kind: 'any' });
      const body = JSON.parse(bodies.get('POST /core/scenarios/schedule'));
      assert(body.fireTime === onceAt.toISOString() && body.name === 'Один раз' && body.scenarioId === timerScript && !('enable' in body), `sent ${JSON.stringify(body)}`);
      const row = list.locator('.zevu-scn-schedule', { hasText: 'Один раз' });
      await row.locator('.zevu-scn-schedule-desc', { hasText: `${localDigits(onceAt)}:00` }).waitFor({ timeout: LIMIT });
      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'hidden', timeout: LIMIT });
      await closeToasts(page);
    });

    await check('"Запуск по дням" every 2 days at 09:30 is sent as the fields 0 30 9 */2 * ? in the local zone; switched off and deleted', async () => {
      await fresh(page, origin);
      await menu(page, 'Долгий', 'Расписание');
      const list = modal(page, 'Список расписаний');
      await list.waitFor({ timeout: LIMIT });
      await list.getByRole('button', { name: 'Добавить' }).click();
      const add = modal(page, 'Добавить расписание');
      await add.waitFor({ timeout: LIMIT });
      await add.getByLabel('Имя').fill('Через день');
      await choose(page, add, 'Формат', 'Запуск по дням');
      await add.getByLabel('Повтор', { exact: true }).last().fill('2');
      await add.getByText('каждые').waitFor({ timeout: LIMIT });
      await add.getByText('дня', { exact: true }).waitFor({ timeout: LIMIT });
      // The hour by keyboard: typed into the selector's search and taken with Enter.
      await add.getByRole('combobox', { name: 'Часы' }).click({ force: true });
      await page.keyboard.type('09');
      await page.keyboard.press('Enter');
      await add.getByRole('combobox', { name: 'Минуты' }).click({ force: true });
      await page.keyboard.type('30');
      await page.keyboard.press('Enter');
      await add.getByText('часов', { exact: true }).waitFor({ timeout: LIMIT });
      await add.getByText('минут', { exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'add-schedule-by-days');
      await add.getByRole('button', { name: 'Добавить' }).click();
      await toast(page, 'Расписание успешно добавлено', { kind: 'any' });
      const body = JSON.parse(bodies.get('POST /core/scenarios/schedule'));
      assert(body.cron === 'CRON_TZ=Europe/Moscow 0 30 9 */2 * ?' && !('fireTime' in body), `sent ${JSON.stringify(body)}`);
      const row = list.locator('.zevu-scn-schedule', { hasText: 'Через день' });
      await row.locator('.zevu-scn-schedule-desc', { hasText: 'В 09:30, каждые 2 дня' }).waitFor({ timeout: LIMIT });
      await shot(page, 'schedules');
      await row.getByRole('button', { name: 'Выключить расписание Через день' }).click();
      await toast(page, 'Расписание успешно обновлено', { kind: 'any' });
      const put = JSON.parse(bodies.get('PUT /core/scenarios/schedule'));
      assert(put.enable === false && put.cron === body.cron && typeof put.id === 'number', `switched with ${JSON.stringify(put)}`);
      await row.getByRole('button', { name: 'Включить расписание Через день' }).waitFor({ timeout: LIMIT });
      await row.getByRole('button', { name: 'Удалить расписание Через день' }).click();
      const ask = page.locator('.zevu-confirm');
      await ask.getByText('Вы уверены, что хотите удалить расписание Через день?').waitFor({ timeout: LIMIT });
      await ask.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Расписание успешно удалено', { kind: 'any' });
      await list.getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await list.getByRole('button', { name: 'Закрыть' }).first().click();
      await closeToasts(page);
    });

    await check('start from the tree: its toasts, the button turns to stop, stop ends the run', async () => {
      await fresh(page, origin);
      const start = item(page, 'Долгий').getByRole('button', { name: 'Запустить сценарий Долгий' });
      await start.click();
      await toast(page, 'Сценарий успешно запущен', { kind: 'any' });
      await toast(page, 'Сценарий Долгий был запущен', { kind: 'any' });
      const stop = item(page, 'Долгий').getByRole('button', { name: 'Остановить сценарий Долгий' });
      await stop.waitFor({ timeout: LIMIT });
      await shot(page, 'running');
      await closeToasts(page);
      await stop.click();
      await toast(page, 'Сценарий успешно остановлен', { kind: 'any' });
      await toast(page, 'Сценарий Долгий был отменен', { kind: 'any' });
      await item(page, 'Долгий').getByRole('button', { name: 'Запустить сценарий Долгий' }).waitFor({ timeout: LIMIT });
      assert(seen.includes(`POST /core/scenarios/runs/${long}`) && seen.includes(`POST /core/scenarios/stop/${long}`), 'no run or stop');
      await closeToasts(page);
    });

    await check('a group holding scenarios is renamed, then deleted only by force', async () => {
      await fresh(page, origin);
      await call(backend, 'PATCH', `/core/scenarios/${long}/${(await call(backend, 'GET', '/core/scenarios/groups')).find((g) => g.name === 'Группа А').id}`);
      await groupMenu(page, 'Группа А', 'Изменить');
      const m = modal(page, 'Изменить группу');
      await m.waitFor({ timeout: LIMIT });
      await m.getByLabel('Имя').fill('Группа Б');
      await m.getByRole('button', { name: 'Изменить' }).click();
      await toast(page, 'Группа сценариев успешно переименована', { kind: 'any' });
      await groupMenu(page, 'Группа Б', 'Удалить');
      const ask = page.locator('.zevu-confirm');
      await ask.getByText('Вы уверены, что хотите удалить группу сценариев Группа Б?').waitFor({ timeout: LIMIT });
      await ask.getByRole('button', { name: 'Подтвердить' }).click();
      const force = page.locator('.zevu-scn-force-delete');
      await force.getByText('Текущая группа содержит сценарии.', { exact: false }).waitFor({ timeout: LIMIT });
      const ok = force.getByRole('button', { name: 'Подтвердить' });
      assert(await ok.isDisabled(), 'the forced delete goes without the box');
      await force.getByLabel('Удалить принудительно').check();
      await shot(page, 'force-delete-group');
      await ok.click();
      await toast(page, 'Группа сценариев успешно удалена', { kind: 'any' });
      await node(page, 'Группа Б').waitFor({ state: 'detached', timeout: LIMIT });
      assert(!(await scenarios(backend)).some((s) => s.id === long), 'the group\'s scenario stayed');
      await closeToasts(page);
    });

    await check('the one-time schedule fires at the chosen local minute', async () => {
      assert(onceAt, 'no one-time schedule');
      let run;
      await waitFor('the scheduled run', async () => {
        const h = await call(backend, 'GET', `/core/scenarios/history/${timerScript}?page=1&perPage=50&launchType=SCHEDULE`);
        run = h.items?.find((r) => r.state === 'DONE');
        return !!run;
      }, 5 * 60000);
      const started = new Date(`${run.startTime}Z`);
      assert(started >= onceAt && started - onceAt < 60000, `fired at ${run.startTime} UTC for ${onceAt.toISOString()}`);
    });

    await check('the run history: the runs in local time, filtered, sorted by the backend', async () => {
      // A start answers before its run marks the scenario RUNNING: the run's
      // end is its own finished row in the history, not the status alone.
      const doneRuns = async () => (await call(backend, 'GET', `/core/scenarios/history/${timerScript}?page=1&perPage=50&state=DONE`)).items.length;
      // the scheduled run's row is finished; its status follows
      await waitFor('the scheduled run to end', async () => (await call(backend, 'GET', `/core/scenarios/${timerScript}`)).status === 'DONE', LIMIT);
      for (let i = 0; i < 2; i++) {
        const before = await doneRuns();
        await call(backend, 'POST', `/core/scenarios/runs/${timerScript}`);
        await waitFor('the run to end', async () => (await doneRuns()) > before && (await call(backend, 'GET', `/core/scenarios/${timerScript}`)).status === 'DONE', LIMIT);
      }
      await fresh(page, origin);
      await menu(page, 'Таймер и скрипт', 'История запуска');
      await page.waitForURL(new RegExp(`/ui/scenarios/list/${timerScript}/history\\?page=1&perPage=15`), { timeout: LIMIT });
      await titleIs(page, 'История запуска');
      await page.locator('.zevu-run-scenario-link', { hasText: /^Таймер и скрипт$/ }).waitFor({ timeout: LIMIT });
      const rows = page.locator('.zevu-history-table tbody tr.ant-table-row');
      await waitFor('three runs', async () => (await rows.count()) === 3, LIMIT);
      const history = (await call(backend, 'GET', `/core/scenarios/history/${timerScript}?page=1&perPage=15`)).items;
      const first = history[0];
      const cell = await rows.first().locator('td').first().innerText();
      assert(cell === dashed(new Date(`${first.startTime}Z`)), `start shown as ${cell}, stored ${first.startTime} UTC`);
      const scheduled = await page.locator('.zevu-history-table tbody tr', { hasText: 'Расписание' }).count();
      assert(scheduled === 1, `${scheduled} scheduled rows`);
      await shot(page, 'history');
      // Sorted by duration, both ways: the backend orders.
      const ids = async () => page.locator('.zevu-history-table tbody tr.ant-table-row').evaluateAll((els) => els.map((e) => e.getAttribute('data-row-key')).join(','));
      await page.locator('.zevu-history-table th', { hasText: 'Длительность' }).click();
      await waitFor('ascending', () => seen.some((s) => s.includes(`/history/${timerScript}?`) && s.includes('sortBy=DURATION&sortOrder=ASC')), LIMIT);
      const asc = (await call(backend, 'GET', `/core/scenarios/history/${timerScript}?page=1&perPage=15&sortBy=DURATION&sortOrder=ASC`)).items.map((r) => r.id).join(',');
      await waitFor('the ascending rows', async () => (await ids()) === asc, LIMIT);
      await page.locator('.zevu-history-table th', { hasText: 'Длительность' }).click();
      await waitFor('descending', () => seen.some((s) => s.includes('sortBy=DURATION&sortOrder=DESC')), LIMIT);
      await waitFor('the descending rows', async () => (await ids()) === asc.split(',').reverse().join(','), LIMIT);
      // The filter: a start from a local minute goes out as the instant it names.
      await page.getByRole('button', { name: 'Фильтр' }).click();
      const f = page.locator('#scn-history-filter');
      await f.waitFor({ timeout: LIMIT });
      const states = [];
      await f.getByLabel('Статус').locator('xpath=ancestor::div[contains(concat(" ", @class, " "), " ant-select ")][1]').click();
      for (const o of await page.locator('.zevu-history-state-options .ant-select-item-option').all()) states.push(await o.innerText());
      assert(states.join('|') === 'Запущен|Остановлен|Завершен|Ошибка|Прерван', `states: ${states}`);
      await page.locator('.zevu-history-state-options .ant-select-item-option', { hasText: 'Завершен' }).click();
      await choose(page, f, 'Инициатор запуска', 'Пользователь');
      await choose(page, f, 'Дата', 'Запуск');
      const from = new Date(new Date(`${history[history.length - 1].startTime}Z`).getTime() - 60000);
      from.setSeconds(0, 0);
      await f.getByLabel('От').click();
      await f.getByLabel('От').fill(dashed(from));
      await f.getByLabel('От').press('Enter');
      await settle(page);
      await shot(page, 'history-filter');
      await f.getByRole('button', { name: 'Подтвердить' }).click();
      const want = `startDate=${encodeURIComponent(from.toISOString())}`;
      await waitFor('the filtered read', () => seen.some((s) => s.includes(`/history/${timerScript}?`) && s.includes(want) && s.includes('state=DONE') && s.includes('launchType=USER') && s.includes('dateSearchType=LAUNCH')), LIMIT);
      await waitFor('two user runs', async () => (await rows.count()) === 2, LIMIT);
      const address = new URL(page.url()).searchParams;
      assert(address.get('startTime') === dashed(from) && address.get('page') === '1', `address ${page.url()}`);
      await f.getByRole('button', { name: 'Очистить' }).click();
      await waitFor('all runs again', async () => (await rows.count()) === 3, LIMIT);
    });

    await check('monitoring: the charts with their date labels, the counters and the table of latest runs', async () => {
      await page.goto(`${origin}/ui/scenarios/list`);
      await page.locator('.zevu-scenarios-tabs .ant-tabs-tab', { hasText: 'Мониторинг' }).click();
      await page.waitForURL(/\/ui\/scenarios\/monitoring/, { timeout: LIMIT });
      await page.locator('[data-chart="launches"] .recharts-bar-rectangle').first().waitFor({ timeout: LIMIT });
      await page.locator('[data-chart="ring"] .recharts-pie-sector').first().waitFor({ timeout: LIMIT });
      await page.locator('[data-chart="dynamics"] .recharts-area-dots circle, [data-chart="dynamics"] .recharts-area-dot').first().waitFor({ timeout: LIMIT });
      await page.locator('[data-chart="launches"] .recharts-brush').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-monitoring-table tbody tr.ant-table-row').first().waitFor({ timeout: LIMIT });
      await shot(page, 'monitoring');
      const chart1 = (await call(backend, 'POST', '/core/scenarios/monitoring/chart1', {})).items;
      const [y, mo, d] = chart1[0].date.split('-').map(Number);
      const months = ['янв', 'фев', 'мар', 'апр', 'май', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'];
      await page.locator('[data-chart="launches"] text.recharts-cartesian-axis-tick-value', { hasText: new RegExp(`^${d}\\s*${months[mo - 1]}\\s*${y}$`) }).first().waitFor({ timeout: LIMIT });
      await page.locator('[data-chart="dynamics"] text.recharts-cartesian-axis-tick-value', { hasText: new RegExp(`^${months[mo - 1]}\\s*${y}$`) }).first().waitFor({ timeout: LIMIT });
      const totals = (await call(backend, 'GET', '/core/scenarios/monitoring/chart3')).items[0];
      for (const [key, value] of [['total', totals.total], ['run', totals.run], ['error', totals.error]]) {
        const shown = await page.locator(`[data-counter="${key}"] .zevu-run-counter-value`).innerText();
        assert(Number(shown) === value, `${key}: ${shown}, not ${value}`);
      }
      const table = page.locator('.zevu-monitoring-table tbody tr.ant-table-row');
      await table.first().waitFor({ timeout: LIMIT });
      const text = await page.locator('.zevu-monitoring-table tbody').innerText();
      assert(text.includes('Таймер и скрипт') && text.includes('Выполнен'), `table: ${text}`);
      await page.locator('.zevu-monitoring-table th', { hasText: 'Имя' }).click();
      await waitFor('sorted by name', () => seen.some((s) => s.startsWith('GET /core/scenarios/monitoring?') && s.includes('sortBy=NAME&sortOrder=ASC')), LIMIT);
      await page.locator('.zevu-monitoring-table tbody tr', { hasText: 'Таймер и скрипт' }).dblclick();
      await page.waitForURL(new RegExp(`/ui/scenarios/list/${timerScript}$`), { timeout: LIMIT });
    });

    await check('versions: the actual one marked without a menu; another made actual, one deleted after the question', async () => {
      const id = (await scenarios(backend)).find((s) => s.name === 'Переименованный').id;
      await page.goto(`${origin}/ui/scenarios/list`);
      await expand(page, 'Все');
      await menu(page, 'Переименованный', 'Версии');
      await page.waitForURL(new RegExp(`/ui/scenarios/list/${id}/versions\\?page=1&perPage=20`), { timeout: LIMIT });
      const rows = page.locator('.zevu-versions-table tbody tr.ant-table-row');
      await rows.first().waitFor({ timeout: LIMIT });
      const listed = (await call(backend, 'GET', `/core/scenarios/versions/${id}?page=1&perPage=20`)).versions;
      await waitFor('every version', async () => (await rows.count()) === listed.length, LIMIT);
      const actual = listed.find((v) => v.actual);
      const actualRow = page.locator(`.zevu-versions-table tr[data-row-key="${actual.id}"]`);
      assert((await actualRow.locator('[data-actual="true"]').innerText()).trim() === actual.version.slice(-6), 'the actual version is not marked');
      assert((await actualRow.getByRole('button').count()) === 0, 'the actual version has a menu');
      await page.locator('.zevu-run-scenario-link', { hasText: 'Переименованный' }).waitFor({ timeout: LIMIT });
      await shot(page, 'versions');
      const other = listed.filter((v) => !v.actual);
      const make = other[0];
      await page.getByRole('button', { name: `Действия с версией ${make.id}` }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Сделать актуальной' }).click();
      await toast(page, 'Версия сценария успешно установлена как актуальная', { kind: 'any' });
      await page.locator(`.zevu-versions-table tr[data-row-key="${make.id}"] [data-actual="true"]`).waitFor({ timeout: LIMIT });
      const gone = other[other.length - 1];
      await page.getByRole('button', { name: `Действия с версией ${gone.id}` }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Удалить' }).click();
      const ask = page.locator('.zevu-confirm');
      await ask.getByText(`Вы уверены, что хотите удалить версию ${gone.id}?`).waitFor({ timeout: LIMIT });
      await shot(page, 'delete-version');
      await ask.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Версия успешно удалена', { kind: 'any' });
      await page.locator(`.zevu-versions-table tr[data-row-key="${gone.id}"]`).waitFor({ state: 'detached', timeout: LIMIT });
      const after = (await call(backend, 'GET', `/core/scenarios/versions/${id}?page=1&perPage=20`)).versions;
      assert(after.find((v) => v.actual)?.id === make.id && !after.some((v) => v.id === gone.id), `versions after: ${JSON.stringify(after.map((v) => [v.id, v.actual]))}`);
      await page.locator(`.zevu-versions-table tr[data-row-key="${make.id}"] td`).nth(1).click();
      await page.waitForURL(new RegExp(`/ui/scenarios/list/${id}$`), { timeout: LIMIT });
    });

    await check('a long tree stays virtual: the page holds the rows in view, not all of them', async () => {
      for (let i = 0; i < 40; i++) await call(backend, 'POST', `/core/scenarios/${encodeURIComponent(`Пачка ${String(i).padStart(2, '0')}`)}?maxVersions=10`);
      for (let i = 0; i < 60; i++) await call(backend, 'POST', `/core/scenarios/groups/${encodeURIComponent(`Группа ${String(i).padStart(2, '0')}`)}`);
      await page.goto(`${origin}/ui/scenarios/list`);
      await expand(page, 'Все');
      await page.locator('.zevu-scn-item[data-name^="Пачка"]').first().waitFor({ timeout: LIMIT });
      const total = Number(await page.locator('.zevu-scn-tree').getAttribute('data-rows'));
      const drawn = await page.locator('.zevu-scn-tree [role="treeitem"]').count();
      assert(total > 100 && drawn < 50, `${drawn} of ${total} rows drawn`);
      // The keyboard: Enter on an item opens it.
      const first = page.locator('.zevu-scn-item[data-name^="Пачка"]').first();
      const name = await first.getAttribute('data-name');
      await first.focus();
      await page.keyboard.press('Enter');
      await tab(page, name).waitFor({ timeout: LIMIT });
    });

    await check('no page errors', async () => {
      assert(errors.length === 0, errors.join('\n'));
    });
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    rmSync(files, { recursive: true, force: true });
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
