// Browser test of "/ui/api-client": the collections tree, the workspace
// tabs and the HTTP request panel, in Debian's chromium against the built
// pages, the backend, and httpbin (python3-httpbin, on a free loopback
// port) as the HTTP server the requests go to. (The page's AWS signatures
// are compared with python3-botocore's in the unit tests.)
//
// Nothing here is skipped: without the backend or httpbin the
// test fails with the reason. The environment is harness.mjs's.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  artefacts, assert, check as checkWith, checkAccessibility, finish, freePort, launchBrowser, LIMIT, MESSAGE_WINDOWS, settle, startBackend, startPageServer, toast, waitFor,
} from './harness.mjs';

// ---- httpbin ---------------------------------------------------------------------

async function startHttpbin() {
  const port = await freePort();
  const child = spawn('/usr/bin/python3', ['-m', 'httpbin.core', '--host', '127.0.0.1', '--port', String(port)], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err = (err + d).slice(-8192)));
  let exited = null;
  child.on('exit', (c, s) => (exited = c ?? s));
  await waitFor('httpbin', async () => {
    if (exited !== null) throw Object.assign(new Error(`httpbin exited (${exited}):\n${err}`), { fatal: true });
    return (await fetch(`http://127.0.0.1:${port}/get`)).ok;
  }, LIMIT).catch((e) => {
    child.kill('SIGKILL');
    throw e.fatal ? e : new Error(`httpbin did not answer on ${port}: ${e.message}\n${err}`);
  });
  return { port, url: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') };
}

// ---- page helpers ---------------------------------------------------------------------

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `api-client-${name}.png`) });
  await checkAccessibility(page, `api-client-${name}`);
}

const row = (page, kind, name) => page.locator(`.zevu-tree-row[data-kind="${kind}"][data-name="${name}"]`);
const tab = (page, title) => page.locator(`.zevu-ws-tab[data-title="${title}"]`);
const modal = (page, title) => page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal', { has: page.locator('.ant-modal-title', { hasText: title }) });

async function menu(page, kind, name, ...entries) {
  await row(page, kind, name).hover();
  await row(page, kind, name).locator('.zevu-tree-more').click();
  for (const e of entries) {
    const item = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item, .ant-dropdown-menu-submenu:not(.ant-dropdown-menu-submenu-hidden) .ant-dropdown-menu-item, .ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-submenu-title', { hasText: new RegExp(`^${e.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }).last();
    await item.waitFor({ timeout: LIMIT });
    await item.hover();
    await item.click();
  }
}

/** The request tab shown now. */
const pane = (page) => page.locator('.zevu-http-tabs > .ant-tabs-content-holder > .ant-tabs-content > .ant-tabs-tabpane-active');
const bodyType = (page, label) => page.locator('.zevu-http-body .ant-radio-button-wrapper', { hasText: new RegExp(`^${label}$`) }).click();

async function rows(page) {
  return page.locator('.zevu-tree [role="treeitem"]').count();
}

/** The shown URL field's value. */
const urlField = (page) => page.getByLabel('URL-адрес', { exact: true });

// ---- the test ------------------------------------------------------------------------

async function main() {
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  // The interface in Russian, as the stored language says.
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const httpbin = await startHttpbin();
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, undefined, bodies);
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  console.log(`backend on ${backend.port}; httpbin on ${httpbin.port}`);
  // A failed check leaves a picture of the page.
  let n = 0;
  const check = (name, fn) => checkWith(name, async () => {
    try {
      await fn();
    } catch (e) {
      await page.screenshot({ path: join(artefacts, `api-client-failed-${++n}.png`) }).catch(() => {});
      throw e;
    }
  });
  try {
    await check('an empty list says so', async () => {
      await page.goto(`${base}/ui/api-client`);
      await page.getByText('Список коллекций пуст').waitFor({ timeout: LIMIT });
      await page.getByText('Выберите сущность для просмотра').waitFor();
      await shot(page, 'empty');
      // In both window sizes the collection type filter shows its whole placeholder, and the toolbar's buttons keep to one line.
      try {
        for (const size of MESSAGE_WINDOWS) {
          await page.setViewportSize(size);
          let seen = null;
          await waitFor(`the collections' toolbar at ${size.width}`, async () => {
            seen = await page.locator('.zevu-collections-toolbar').evaluate((bar) => {
              const placeholder = bar.querySelector('.zevu-collections-type .ant-select-selection-placeholder');
              const mids = [...bar.querySelectorAll('.zevu-collections-actions button')].map((b) => Math.round(b.getBoundingClientRect().top + b.getBoundingClientRect().height / 2));
              return { window: window.innerWidth, text: placeholder.scrollWidth, room: placeholder.clientWidth, buttons: Math.max(...mids) - Math.min(...mids) };
            });
            return seen.window === size.width && seen.text <= seen.room && seen.buttons <= 4;
          }, LIMIT).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
          });
        }
      } finally {
        await page.setViewportSize(MESSAGE_WINDOWS[0]);
      }
    });

    await check('a collection, a folder and a request are made from the tree', async () => {
      await page.getByRole('button', { name: 'Добавить коллекцию' }).click();
      const d = modal(page, 'Добавить коллекцию');
      await d.waitFor();
      await shot(page, 'dialog-collection');
      await d.getByLabel('Имя').fill('Проверка');
      await d.getByRole('button', { name: 'Добавить' }).click();
      await toast(page, 'Коллекция успешно создана', { kind: 'any', close: true });
      await row(page, 'collection', 'Проверка').waitFor();
      await menu(page, 'collection', 'Проверка', 'Добавить папку');
      await toast(page, 'Папка успешно создана', { kind: 'any', close: true });
      await row(page, 'folder', 'New Folder').waitFor({ timeout: LIMIT });
      await menu(page, 'folder', 'New Folder', 'Добавить запрос', 'HTTP');
      await toast(page, 'Запрос успешно создан', { kind: 'any', close: true });
      await row(page, 'request', 'New HTTP request').waitFor({ timeout: LIMIT });
    });

    await check('an address with two pairs gives two rows; a switched-off row leaves the address', async () => {
      await row(page, 'request', 'New HTTP request').click();
      await urlField(page).waitFor({ timeout: LIMIT });
      await urlField(page).fill(`${httpbin.url}/get?alpha=1&beta=two`);
      const keys = page.locator('[data-rows="httpParams"] .zevu-rows-row');
      await waitFor('two rows', async () => (await keys.count()) === 2, LIMIT);
      assert((await page.getByLabel('Ключ строки 1').inputValue()) === 'alpha', 'first key');
      assert((await page.getByLabel('Ключ строки 2').inputValue()) === 'beta', 'second key');
      await page.getByLabel('Включить строку 2').uncheck();
      await waitFor('the address without beta', async () => (await urlField(page).inputValue()) === `${httpbin.url}/get?alpha=1`, LIMIT);
      assert((await keys.count()) === 2, 'the switched-off row stays');
      await page.getByLabel('Включить строку 2').check();
      await waitFor('the address with beta', async () => (await urlField(page).inputValue()).endsWith('alpha=1&beta=two'), LIMIT);
      await shot(page, 'request-params');
    });

    await check('an enabled user header "content-type" marks the default Content-Type overridden', async () => {
      await page.getByRole('tab', { name: 'Тело' }).click();
      await bodyType(page, 'raw');
      await page.getByRole('tab', { name: 'Заголовки' }).click();
      const p = pane(page);
      await p.getByRole('button', { name: 'Добавить строку' }).click();
      await p.getByRole('combobox', { name: 'Ключ строки 1' }).fill('content-type');
      await p.getByLabel('Значение строки 1').fill('text/plain');
      await page.getByRole('button', { name: 'Показать заголовки по-умолчанию' }).click();
      const ct = page.locator('.zevu-http-defaults tr[data-header="Content-Type"]');
      await waitFor('the override mark', async () => (await ct.getAttribute('data-overridden')) === 'true', LIMIT);
      await ct.locator('.zevu-http-overridden').hover();
      await page.getByText('Это дублирующийся заголовок, он будет переопределён заголовком content-type, который вы добавили.').waitFor({ timeout: LIMIT });
      await shot(page, 'request-headers');
      await p.getByRole('button', { name: 'Удалить строку 1' }).click();
    });

    await check('server send to httpbin shows the response; Ctrl+S saves', async () => {
      await page.getByRole('tab', { name: 'Тело' }).click();
      await bodyType(page, 'none');
      await page.getByRole('tab', { name: 'Скрипт' }).click();
      await page.getByRole('tab', { name: 'До запроса' }).click();
      await page.locator('.zevu-http-script').first().getByText('Выполнить скрипт').click();
      await page.locator('.zevu-http-script .monaco-editor').first().click();
      await page.keyboard.type("console.log('привет из скрипта')");
      await shot(page, 'request-scripts');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await toast(page, 'Запрос успешно отправлен', { kind: 'any', close: true });
      await page.locator('.zevu-http-summary [data-status="200"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-http-response-tabs').getByRole('tab', { name: 'Логи' }).click();
      await page.locator('[data-log="pre"]', { hasText: 'привет из скрипта' }).waitFor({ timeout: LIMIT });
      await page.getByRole('tab', { name: 'После запроса' }).last().click();
      await page.locator('[data-log="post"]', { hasText: '[INFO] Скрипт отключен' }).waitFor({ timeout: LIMIT });
      await shot(page, 'response-logs');
      await page.locator('.zevu-http-response-tabs').getByRole('tab', { name: 'Тело' }).click();
      await page.locator('.zevu-http-response .monaco-editor', { hasText: 'alpha' }).waitFor({ timeout: LIMIT });
      assert(await tab(page, 'New HTTP request').getAttribute('data-dirty') === 'true', 'the edited tab is marked');
      await page.keyboard.press('Control+s');
      await toast(page, 'Запрос успешно сохранен', { kind: 'any', close: true });
      await waitFor('the clean tab', async () => (await tab(page, 'New HTTP request').getAttribute('data-dirty')) === 'false', LIMIT);
      const stored = (await backend.call('GET', '/core/api/collections')).body[0];
      const folder = (await backend.call('GET', `/core/api/folders/${stored.id}?folderId=${stored.content[0].id}`)).body;
      assert(folder[0].url === `${httpbin.url}/get?alpha=1&beta=two`, `stored ${JSON.stringify(folder[0].url)}`);
    });

    await check('a saved response is named "(1)" and listed under its request', async () => {
      await page.getByRole('button', { name: 'Сохранить ответ' }).click();
      await toast(page, 'Ответ успешно сохранен', { kind: 'any', close: true });
      await row(page, 'response', 'New HTTP request(1)').waitFor({ timeout: LIMIT });
      await shot(page, 'tree-with-tabs');
    });

    await check('3 sends "PT0.1S" apart show the summary', async () => {
      await row(page, 'request', 'New HTTP request').click();
      await page.getByRole('button', { name: 'Другие способы отправки' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Множественная отправка' }).click();
      const d = page.locator('.zevu-multi-drawer .ant-drawer-content-wrapper');
      await d.waitFor();
      await d.getByLabel('Количество итераций').fill('3');
      await d.getByLabel('Задержка').fill('PT0.1S');
      await shot(page, 'multi-drawer');
      await d.getByRole('button', { name: 'Отправить' }).click();
      await page.locator('.zevu-multi').waitFor({ timeout: LIMIT });
      assert((await page.locator('[data-summary="count"]').innerText()) === '3', 'three iterations');
      const total = Number((await page.locator('[data-summary="total"]').innerText()).replace(/\D/g, ''));
      assert(total >= 300, `running time ${total} ms holds the three delays`);
      assert((await page.locator('.zevu-multi-item').count()) === 3, 'three results listed');
      await page.locator('.zevu-multi-item').nth(1).getByRole('button').click();
      await page.locator('.zevu-multi-tabs .monaco-editor', { hasText: 'alpha' }).waitFor({ timeout: LIMIT });
      await shot(page, 'multi-send');
      await page.getByRole('button', { name: 'Вернуться к запросу' }).click();
      await urlField(page).waitFor();
    });

    await check('a local POST with a raw body reaches httpbin from the page; the draft asks before closing', async () => {
      await page.getByRole('button', { name: 'Новый запрос' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: /^HTTP$/ }).click();
      await waitFor('the draft tab', async () => (await page.locator('.zevu-ws-tab[data-dirty="true"]', { hasText: 'New HTTP request' }).count()) >= 1, LIMIT);
      await page.locator('.zevu-http-method .ant-select-selector').click();
      await page.locator('.zevu-select-http-method:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="POST"]').click();
      await urlField(page).fill(`${httpbin.url}/post`);
      await page.getByRole('tab', { name: 'Тело' }).click();
      await bodyType(page, 'raw');
      await page.locator('.zevu-http-body .monaco-editor').click();
      await page.keyboard.type('{"sent": "из браузера"');
      await page.getByRole('switch', { name: /Режим отправки/ }).click();
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await toast(page, 'Запрос успешно отправлен', { kind: 'any', close: true });
      await page.locator('.zevu-http-summary [data-status="200"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-http-response .monaco-editor', { hasText: 'из браузера' }).waitFor({ timeout: LIMIT });
      assert(![...bodies].some(([k, b]) => k.startsWith('POST /core/api/requests/send') && b.includes('из браузера')), 'the backend was asked to send it');
      await shot(page, 'local-send');
      await page.getByRole('switch', { name: /Режим отправки/ }).click();
      const draft = page.locator('.zevu-ws-tab', { hasText: 'New HTTP request' }).last();
      await draft.getByRole('button', { name: /Закрыть вкладку/ }).click();
      const q = modal(page, 'Подтверждение действия');
      await q.getByText('Запрос не сохранен. Вы уверены, что хотите закрыть вкладку?').waitFor();
      await q.getByText('Для сохранения запроса его необходимо').waitFor();
      await shot(page, 'dialog-close-draft');
      await q.getByRole('button', { name: 'добавить' }).click();
      const add = modal(page, 'Добавление в коллекцию');
      await add.waitFor();
      await add.getByLabel('Имя запроса').fill('Из браузера');
      await add.getByLabel('Коллекция').click();
      await page.locator('.zevu-select-add-collection:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="Проверка"]').click();
      await shot(page, 'dialog-add-to-collection');
      await add.getByRole('button', { name: 'Добавить' }).click();
      await toast(page, 'Запрос успешно создан', { kind: 'any', close: true });
      await row(page, 'request', 'Из браузера').waitFor({ timeout: LIMIT });
      await tab(page, 'Из браузера').waitFor();
      assert((await tab(page, 'Из браузера').getAttribute('data-dirty')) === 'false', 'the stored tab is clean');
    });

    await check('preview reuse; an edited preview is pinned; closing a dirty tab asks; tabs come back after a reload', async () => {
      // close every tab first
      for (let n = await page.locator('.zevu-ws-tab').count(); n > 0; n--) {
        await page.locator('.zevu-ws-tab').first().getByRole('button', { name: /Закрыть вкладку/ }).click();
        const q = modal(page, 'Подтверждение действия');
        await waitFor('the tab closed or the question', async () => (await page.locator('.zevu-ws-tab').count()) < n || (await q.isVisible()), LIMIT);
        if (await q.isVisible()) await q.getByRole('button', { name: 'Подтвердить' }).click();
        await waitFor('the tab closed', async () => (await page.locator('.zevu-ws-tab').count()) < n, LIMIT);
      }
      await row(page, 'request', 'New HTTP request').click();
      await row(page, 'request', 'Из браузера').click();
      await waitFor('one preview tab', async () => (await page.locator('.zevu-ws-tab').count()) === 1 && (await page.locator('.zevu-ws-tab[data-preview="true"]', { hasText: 'Из браузера' }).count()) === 1, LIMIT);
      await urlField(page).fill(`${httpbin.url}/anything`);
      await waitFor('the edited tab pinned and marked', async () => (await tab(page, 'Из браузера').getAttribute('data-preview')) === 'false' && (await tab(page, 'Из браузера').getAttribute('data-dirty')) === 'true', LIMIT);
      await row(page, 'request', 'New HTTP request').click();
      await waitFor('a new preview beside it', async () => (await page.locator('.zevu-ws-tab').count()) === 2, LIMIT);
      await tab(page, 'Из браузера').getByRole('button', { name: /Закрыть вкладку/ }).click();
      const q = modal(page, 'Подтверждение действия');
      await q.getByText('Запрос не сохранен. Вы уверены, что хотите закрыть вкладку?').waitFor();
      await shot(page, 'dialog-close-dirty');
      await q.getByRole('button', { name: 'Отмена' }).click();
      await tab(page, 'New HTTP request').dblclick();
      const before = await page.locator('.zevu-ws-tab').evaluateAll((els) => els.map((e) => e.getAttribute('data-title')));
      // An unsaved tab: the browser asks before the page goes.
      let asked = false;
      const onDialog = (d) => {
        asked = d.type() === 'beforeunload';
        void d.accept();
      };
      page.on('dialog', onDialog);
      await page.reload();
      page.off('dialog', onDialog);
      assert(asked, 'the browser did not ask before leaving unsaved edits');
      await waitFor('the tabs back', async () => JSON.stringify(await page.locator('.zevu-ws-tab').evaluateAll((els) => els.map((e) => e.getAttribute('data-title')))) === JSON.stringify(before), LIMIT);
      await urlField(page).waitFor({ timeout: LIMIT });
    });

    await check('a request dragged onto another folder moves there', async () => {
      await menu(page, 'collection', 'Проверка', 'Добавить папку');
      await toast(page, 'Папка успешно создана', { kind: 'any', close: true });
      const made = (await backend.call('GET', '/core/api/collections')).body.find((x) => x.name === 'Проверка').content.filter((x) => x.type === 'FOLDER');
      assert(made.length === 2, `folders: ${JSON.stringify(made)}`);
      const target = made[1].name === made[0].name ? row(page, 'folder', made[1].name).nth(1) : row(page, 'folder', made[1].name);
      await target.waitFor({ timeout: LIMIT });
      const source = row(page, 'request', 'New HTTP request');
      const a = await source.boundingBox();
      const b = await target.boundingBox();
      await page.mouse.move(a.x + 60, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 70, a.y + a.height / 2 + 8, { steps: 4 });
      await page.locator('.zevu-drag-label').waitFor({ timeout: LIMIT });
      await page.mouse.move(b.x + 30, b.y + b.height / 2, { steps: 10 });
      await shot(page, 'dragging');
      await page.mouse.up();
      await toast(page, 'Запрос успешно перемещён', { kind: 'any', close: true });
      const c = (await backend.call('GET', '/core/api/collections')).body.find((x) => x.name === 'Проверка');
      const second = c.content.filter((x) => x.type === 'FOLDER')[1];
      const inside = (await backend.call('GET', `/core/api/folders/${c.id}?folderId=${second.id}`)).body;
      assert(inside.some((r) => r.name === 'New HTTP request'), `the second folder holds ${JSON.stringify(inside.map((r) => r.name))}`);
    });

    await check('OPENAPI export is saved as ".yaml"; a Postman file is imported; POSTMAN refuses ".yaml"', async () => {
      const got = page.waitForEvent('download', { timeout: LIMIT });
      got.catch(() => {}); // awaited below; a failed menu must not leave it unhandled
      await menu(page, 'collection', 'Проверка', 'Экспортировать коллекцию', 'OPENAPI');
      const d = await got;
      assert(d.suggestedFilename() === 'Проверка.yaml', `saved as ${d.suggestedFilename()}`);
      await toast(page, 'Коллекция успешно экспортированна', { kind: 'any', close: true });
      const dir = mkdtempSync(join(tmpdir(), 'zevu-import-'));
      const postman = join(dir, 'Импорт Postman.json');
      writeFileSync(postman, JSON.stringify({
        info: { name: 'pm', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
        item: [{ name: 'Ping', request: { method: 'GET', url: { raw: `${httpbin.url}/get?x=1` } } }],
      }));
      const yaml = join(dir, 'wrong.yaml');
      writeFileSync(yaml, 'openapi: 3.0.1\n');
      await page.getByRole('button', { name: 'Импортировать коллекцию' }).click();
      const m = modal(page, 'Импортировать коллекцию');
      await m.waitFor();
      await m.locator('input[type="file"]').setInputFiles(yaml);
      await m.getByText('Файл этого типа не подходит').waitFor();
      await m.locator('input[type="file"]').setInputFiles(postman);
      await waitFor('the name from the file', async () => (await m.getByLabel('Имя').inputValue()) === 'Импорт Postman', LIMIT);
      await shot(page, 'dialog-import');
      await m.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Коллекция успешно импортированна', { kind: 'any', close: true });
      await row(page, 'collection', 'Импорт Postman').waitFor({ timeout: LIMIT });
      rmSync(dir, { recursive: true, force: true });
    });

    await check('the request tabs: authorization, body and settings', async () => {
      await row(page, 'request', 'Из браузера').click();
      await urlField(page).waitFor();
      await page.getByRole('tab', { name: 'Авторизация' }).click();
      await pane(page).locator('.ant-select', { has: page.getByLabel('Тип авторизации') }).locator('.ant-select-selector').click();
      await page.locator('.zevu-select-auth-type:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="AWS Signature"]').click();
      await page.getByLabel('Ключ доступа').fill('AKIDEXAMPLE');
      await page.getByLabel('Секретный ключ').fill('wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY');
      await page.getByLabel('AWS Регион').fill('us-east-1');
      await page.getByLabel('Название сервиса').fill('s3');
      // every required field filled: the request can be sent and saved again
      const send = page.locator('.zevu-http-line').getByRole('button', { name: 'Отправить', exact: true });
      await waitFor('"Отправить" enabled', async () => await send.isEnabled(), LIMIT);
      await waitFor('the tab marked edited', async () => (await tab(page, 'Из браузера').getAttribute('data-dirty')) === 'true', LIMIT);
      await shot(page, 'request-authorization');
      await page.getByRole('tab', { name: 'Заголовки' }).click();
      await page.getByRole('button', { name: 'Показать заголовки по-умолчанию' }).click();
      await page.locator('.zevu-http-defaults tr[data-header="X-Amz-Date"]').waitFor({ timeout: LIMIT });
      const auth = await page.locator('.zevu-http-defaults tr[data-header="Authorization"] .zevu-http-default-value').innerText();
      assert(auth.startsWith('AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/'), `signed: ${auth}`);
      await page.getByRole('tab', { name: 'Тело' }).click();
      await shot(page, 'request-body');
      await page.getByRole('tab', { name: 'Настройки' }).click();
      await page.getByLabel('Тайм-аут запроса').waitFor();
      await shot(page, 'request-settings');
    });

    await check('"Поделиться копией" opens the users drawer; the author is not offered', async () => {
      await menu(page, 'collection', 'Проверка', 'Поделиться', 'Поделиться копией');
      const d = page.locator('.zevu-api-share .ant-drawer-content');
      await d.waitFor({ timeout: LIMIT });
      await d.getByText('Поделиться копией Проверка').waitFor();
      await d.getByLabel('Пользователи').click();
      await waitFor('the users read', async () => (await page.locator('.ant-select-dropdown:visible .ant-select-item-empty, .ant-select-dropdown:visible .ant-select-item-option').count()) > 0, LIMIT);
      const offered = await page.locator('.ant-select-dropdown:visible .ant-select-item-option').allInnerTexts();
      assert(!offered.includes('zevu-user'), `the author is offered: ${offered}`);
      await page.keyboard.press('Escape');
      await waitFor('the menu and the list closed', async () => (await page.locator('.ant-dropdown-menu-submenu-popup:visible, .ant-select-dropdown:visible').count()) === 0, LIMIT);
      await shot(page, 'share');
      await page.locator('.zevu-api-share .ant-drawer-close').click();
      await d.waitFor({ state: 'detached', timeout: LIMIT });
    });

    await check('a failed read shows the backend\'s text: the collection list, a folder, a request; "Повторить" reads again', async () => {
      const p = await browser.context.newPage();
      const failing = new Set();
      const reason = { collections: 'хранилище коллекций занято', folders: 'папка не прочитана', requests: 'запрос не прочитан' };
      await p.route((u) => /^\/core\/api\/(collections|folders\/|requests\/)/.test(u.pathname), (r) => {
        const area = new URL(r.request().url()).pathname.split('/')[3];
        if (r.request().method() !== 'GET' || !failing.has(area)) return r.continue();
        return r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: reason[area] }) });
      });
      try {
        // A request's read fails from the start: the restored active tab may be one.
        failing.add('collections');
        failing.add('requests');
        await p.goto(`${base}/ui/api-client`);
        const listError = p.locator('.zevu-collections-error');
        await listError.getByText(reason.collections).waitFor({ timeout: LIMIT });
        await shot(p, 'error-list');
        failing.delete('collections');
        await listError.getByRole('button', { name: 'Повторить' }).click();
        await row(p, 'collection', 'Проверка').waitFor({ timeout: LIMIT });

        failing.add('folders');
        const expand = row(p, 'collection', 'Проверка').locator('.zevu-tree-expander');
        if ((await expand.getAttribute('aria-expanded')) !== 'true') await expand.click();
        await row(p, 'folder', 'New Folder (1)').locator('.zevu-tree-expander').click();
        await p.locator('.zevu-tree-error', { hasText: reason.folders }).waitFor({ timeout: LIMIT });
        failing.delete('folders');

        await row(p, 'request', 'Из браузера').click();
        const panelError = p.locator('.zevu-http-failed');
        await panelError.getByText(reason.requests).waitFor({ timeout: LIMIT });
        await shot(p, 'error-request');
        failing.delete('requests');
        await panelError.getByRole('button', { name: 'Повторить' }).click();
        await urlField(p).waitFor({ timeout: LIMIT });
      } finally {
        await p.close();
      }
    });

    await check('inside the shell, an unsaved tab tells the shell ("set_unsaved_changes"), a reset tells it again', async () => {
      const shellPage = await browser.context.newPage();
      await shellPage.addInitScript(() => {
        window.__shellCalls = [];
        window.__ZEVU_SHELL__ = {
          invoke: async (command, args) => {
            window.__shellCalls.push({ command, args });
            return command === 'get_app_version' ? '1.0.0' : null;
          },
        };
      });
      try {
        // The shell's pages route by the hash. The tabs come back; choosing one shows its request in the tree.
        await shellPage.goto(`${base}/index.html#/ui/api-client`);
        await tab(shellPage, 'Из браузера').click({ timeout: LIMIT });
        await row(shellPage, 'request', 'Из браузера').waitFor({ timeout: LIMIT });
        await urlField(shellPage).waitFor({ timeout: LIMIT });
        const calls = () => shellPage.evaluate(() => window.__shellCalls.filter((c) => c.command === 'set_unsaved_changes').map((c) => c.args.hasChanges));
        await urlField(shellPage).fill(`${httpbin.url}/status/204`);
        await waitFor('the shell told of unsaved changes', async () => (await calls()).at(-1) === true, LIMIT);
        await shellPage.getByRole('button', { name: 'Отмена' }).click();
        await waitFor('the shell told they are gone', async () => (await calls()).at(-1) === false, LIMIT);
      } finally {
        await shellPage.close();
      }
    });

    await check('a stored address with a password shows without it and is sent with it', async () => {
      const c = (await backend.call('POST', '/core/api/collections', { name: 'Пароль в адресе' })).body;
      const host = httpbin.url.replace(/^http:\/\//, '');
      const made = await backend.call('POST', `/core/api/requests/${c.id}`, { type: 'REQUEST', protocol: 'HTTP', name: 'С паролем', method: 'GET', url: `http://ann:pw-url-7@${host}/basic-auth/ann/pw-url-7` });
      assert(made.status === 200, `not stored: ${JSON.stringify(made)}`);
      const p = await browser.context.newPage();
      try {
        await p.goto(`${base}/ui/api-client`);
        await row(p, 'collection', 'Пароль в адресе').click({ timeout: LIMIT });
        await row(p, 'request', 'С паролем').click({ timeout: LIMIT });
        const shown = `http://ann@${host}/basic-auth/ann/pw-url-7`;
        await waitFor('the address without its password', async () => (await urlField(p).inputValue()) === shown, LIMIT);
        assert(!(await p.content()).includes('pw-url-7@'), 'the page holds the password');
        await p.getByRole('button', { name: 'Отправить', exact: true }).click();
        await toast(p, 'Запрос успешно отправлен', { kind: 'any', close: true });
        await p.locator('.zevu-http-summary [data-status="200"]').waitFor({ timeout: LIMIT });
        await shot(p, 'request-url-password');
      } finally {
        await p.close();
      }
    });

    await check('a folder of 5,000 requests opens as a virtual list: the DOM holds the rows in view', async () => {
      const c = (await backend.call('POST', '/core/api/collections', { name: 'Большая' })).body;
      const f = (await backend.call('POST', `/core/api/folders/${c.id}`)).body;
      const pending = [];
      for (let i = 0; i < 5000; i++) {
        pending.push(backend.call('POST', `/core/api/requests/${c.id}?parentId=${f.id}`, { type: 'REQUEST', protocol: 'HTTP', name: `Запрос ${String(i).padStart(4, '0')}`, method: 'GET', url: `${httpbin.url}/get` }));
        if (pending.length === 16) await Promise.all(pending.splice(0));
      }
      await Promise.all(pending);
      await page.reload();
      await row(page, 'collection', 'Большая').click();
      // "Большая" sorts before the other collections, so its folder is the first of that name.
      const folder = row(page, 'folder', f.name ?? 'New Folder').first();
      await folder.waitFor({ timeout: LIMIT });
      const t0 = Date.now();
      await folder.locator('.zevu-tree-expander').click();
      await row(page, 'request', 'Запрос 0000').waitFor({ timeout: LIMIT });
      const opened = Date.now() - t0;
      const total = Number(await page.locator('.zevu-tree').getAttribute('data-rows'));
      const dom = await page.locator('.zevu-tree [role="treeitem"]').count();
      console.log(`     5,000 requests: ${total} rows, ${dom} in the DOM, shown ${opened} ms after the click (not a speed figure: see bench/web/run)`);
      assert(total > 5000 && dom < 120, `${dom} of ${total} rows in the DOM`);
      await page.locator('.zevu-tree').evaluate((e) => (e.scrollTop = e.scrollHeight));
      await row(page, 'request', 'Запрос 4999').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-tree [role="treeitem"]').count()) < 120, 'still virtual at the end');
      await shot(page, 'large-folder');
    });
  } finally {
    if (errors.length) console.log(`page errors:\n${errors.join('\n')}`);
    await browser.close();
    server.close();
    httpbin.stop();
    await backend.stop();
  }
}

await main().catch((e) => {
  console.log(`FAIL the test could not run\n     ${String(e.stack || e)}`);
  process.exitCode = 1;
});
finish();
