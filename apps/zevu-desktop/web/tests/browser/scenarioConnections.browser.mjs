// The database connections page ("/ui/scenarios/connections") in chromium
// against the real backend, with PostgreSQL 15 of the peer harness behind the
// connections: adding one, the pager and the search, renaming one while the
// password field stays empty (the stored password still opens PostgreSQL
// afterwards), and deleting one only after the question. Screenshots go to
// ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, backendBin, check as harnessCheck, checkAccessibility, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor,
} from './harness.mjs';

let shotPage = null;
let failures = 0;
/** A check whose failure leaves a screenshot (connections-failed-N.png) of what the page showed. */
function check(name, fn) {
  return harnessCheck(name, async () => {
    try {
      await fn();
    } catch (e) {
      failures += 1;
      await shotPage?.screenshot({ path: join(artefacts, `connections-failed-${failures}.png`) }).catch(() => {});
      throw e;
    }
  });
}

const shot = async (page, name) => {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
};
const tiles = (page) => page.locator('.zevu-connection-tile');
const tile = (page, name) => tiles(page).filter({ has: page.locator('.zevu-connection-name', { hasText: new RegExp(`^${name}$`) }) });

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['postgres']), startBackend()]);
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  shotPage = page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const pg = peers.postgres;
  const url = `jdbc:postgresql://${pg.host}:${pg.port}/${pg.database}`;
  const trial = async (id) => (await backend.call('POST', '/core/sql?page=1&perPage=20', { sql: 'SELECT 1 AS one', credentialId: id })).body;
  const list = async () => (await backend.call('GET', '/core/credentials/db?perPage=100')).body.items ?? [];

  try {
    await check('with no connection the page says so', async () => {
      await page.goto(`${origin}/ui/scenarios/connections`);
      await page.locator('[data-screen="database-connections"]');
      await page.getByText('Нет данных для отображения');
      await page.locator('#page-header-title-container h2', { hasText: 'Сценарии' }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'connections-empty');
      await shot(page, 'connections-empty');
    });

    await check('"Добавить соединение" stores the typed connection and shows its tile', async () => {
      await page.getByRole('button', { name: 'Добавить соединение' }).click();
      const drawer = page.locator('.zevu-connection-drawer .ant-drawer-content');
      await drawer.getByText('Добавить соединение');
      await waitFor('the name focused', () => page.evaluate(() => document.activeElement?.id === 'connection-name'), LIMIT);
      assert(await drawer.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'nothing typed, nothing to save');
      assert((await drawer.getByLabel('URL').getAttribute('placeholder')) === 'jdbc:postgresql://hostname:port/database_name', 'the address placeholder');
      await drawer.getByLabel('Имя').fill('  pg-main  ');
      await drawer.getByLabel('URL').fill(url);
      await drawer.getByLabel('Логин').fill(pg.user);
      await drawer.getByLabel('Пароль').fill(pg.password);
      await checkAccessibility(page, 'connections-drawer-add');
      await shot(page, 'connections-drawer-add');
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Соединение успешно добавлено');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await tile(page, 'pg-main');
      const stored = (await list()).find((c) => c.name === 'pg-main');
      assert(stored && stored.properties.url === url && stored.properties.login === pg.user, `stored trimmed: ${JSON.stringify(stored)}`);
      const r = await trial(stored.id);
      assert(!r.error && r.rows?.[0]?.one === 1, `the stored password opens PostgreSQL: ${JSON.stringify(r)}`);
    });

    await check('the tiles are paged by 15, 30 or 45 with page and size in the address, and searched', async () => {
      for (let i = 1; i <= 16; i++) {
        const r = await backend.call('POST', '/core/credentials/db', { name: `db-${String(i).padStart(2, '0')}`, properties: { url, login: pg.user, password: pg.password } });
        assert(r.status === 200, `connection ${i}: ${JSON.stringify(r.body)}`);
      }
      await page.goto(`${origin}/ui/scenarios/connections`);
      await waitFor('fifteen tiles', async () => (await tiles(page).count()) === 15, LIMIT);
      await page.locator('.zevu-connections-pager .ant-pagination-item-2').click();
      await page.waitForURL(/page=2/, { timeout: LIMIT });
      await waitFor('the second page', async () => (await tiles(page).count()) === 2, LIMIT);
      await page.locator('.zevu-connections-pager .ant-select').click();
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: '30' }).click();
      await page.waitForURL(/perPage=30/, { timeout: LIMIT });
      await waitFor('all seventeen on one page', async () => (await tiles(page).count()) === 17, LIMIT);
      assert(/page=1/.test(page.url()), `a new size starts at page 1: ${page.url()}`);
      const sizes = await page.locator('.ant-select-dropdown .ant-select-item-option').allInnerTexts();
      assert(sizes.map((s) => s.replace(/\D/g, '')).join(',') === '15,30,45', `page sizes ${sizes}`);
      await checkAccessibility(page, 'connections-page');
      await shot(page, 'connections-page');
      const search = page.getByRole('searchbox', { name: 'Поиск' });
      await search.fill('db-1');
      await waitFor('the search asked of the backend', () => seen.some((s) => /GET \/core\/credentials\/db\?.*search=db-1/.test(s)), LIMIT);
      await waitFor('the found tiles', async () => (await tiles(page).count()) === 7, LIMIT);
      await shot(page, 'connections-search');
      await search.fill('');
      await waitFor('every tile back', async () => (await tiles(page).count()) === 17, LIMIT);
    });

    await check('"Изменить" renames a connection; its empty password field keeps the stored password', async () => {
      const menu = tile(page, 'pg-main').getByRole('button', { name: 'Действия с соединением pg-main' });
      await menu.focus();
      await page.keyboard.press('Enter');
      await page.locator('.ant-dropdown:visible').getByText('Изменить').click();
      const drawer = page.locator('.zevu-connection-drawer .ant-drawer-content');
      await drawer.getByText('Изменить соединение');
      assert((await drawer.getByLabel('Имя').inputValue()) === 'pg-main', 'the stored name');
      assert((await drawer.getByLabel('URL').inputValue()) === url, 'the stored address');
      assert((await drawer.getByLabel('Логин').inputValue()) === pg.user, 'the stored login');
      assert((await drawer.getByLabel('Пароль').inputValue()) === '', 'no password shown');
      await drawer.getByLabel('Имя').fill('pg-renamed');
      await checkAccessibility(page, 'connections-drawer-edit');
      await shot(page, 'connections-drawer-edit');
      const at = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Соединение успешно изменено');
      await tile(page, 'pg-renamed');
      const put = seen.slice(at).find((s) => s.startsWith('PUT /core/credentials/db/'));
      const body = JSON.parse(bodies.get(put));
      assert(body.name === 'pg-renamed' && !('password' in body.properties), `no password sent: ${JSON.stringify(body)}`);
      await waitFor('the focus back on the tile menu', () => page.evaluate(() => document.activeElement?.getAttribute('aria-label')?.startsWith('Действия с соединением')), LIMIT);
      const stored = (await list()).find((c) => c.name === 'pg-renamed');
      const r = await trial(stored.id);
      assert(!r.error && r.rows?.[0]?.one === 1, `the kept password still opens PostgreSQL: ${JSON.stringify(r)}`);
    });

    await check('"Удалить" asks first: "Отмена" keeps the connection, "Подтвердить" deletes it', async () => {
      const openMenu = async () => {
        await tile(page, 'db-16').getByRole('button', { name: 'Действия с соединением db-16' }).click();
        await page.locator('.ant-dropdown:visible').getByText('Удалить').click();
      };
      await openMenu();
      const question = page.locator('.zevu-confirm');
      await question.getByText('Удалить соединение «db-16»?', { exact: false }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'connections-delete-question');
      await shot(page, 'connections-delete-question');
      await question.getByRole('button', { name: 'Отмена' }).click();
      await question.waitFor({ state: 'hidden', timeout: LIMIT });
      assert(!seen.some((s) => s.startsWith('DELETE /core/credentials/db/')), 'nothing deleted on "Отмена"');
      assert((await list()).some((c) => c.name === 'db-16'), 'still stored');
      await openMenu();
      await question.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Соединение успешно удалено');
      await waitFor('the tile gone', async () => (await tile(page, 'db-16').count()) === 0, LIMIT);
      assert(!(await list()).some((c) => c.name === 'db-16'), 'deleted in the backend');
    });

    await check('a failed add keeps the drawer open with the backend\'s text', async () => {
      const refuse = (r) => (r.request().method() === 'POST' ? r.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ errorCode: 'VALIDATION_ERROR', message: 'url is not valid' }) }) : r.fallback());
      const credentials = (u) => new URL(u).pathname === '/core/credentials/db';
      await page.route(credentials, refuse);
      await page.getByRole('button', { name: 'Добавить соединение' }).click();
      const drawer = page.locator('.zevu-connection-drawer .ant-drawer-content');
      await drawer.getByLabel('Имя').fill('broken');
      await drawer.getByLabel('URL').fill('nothing');
      const answered = page.waitForResponse((r) => credentials(r.url()) && r.request().method() === 'POST', { timeout: LIMIT });
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      assert((await answered).status() === 400, 'the refusal answered');
      await toast(page, 'url is not valid', { kind: 'error' });
      await shot(page, 'connections-add-failed');
      assert(await drawer.isVisible(), 'the drawer stays open');
      assert((await drawer.getByLabel('Имя').inputValue()) === 'broken', 'with what was typed');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.unroute(credentials, refuse);
    });

    await check('the page raised no script error', async () => {
      assert(errors.length === 0, errors.join('\n'));
    });
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
}

try {
  await main();
} catch (e) {
  console.log(`FAIL the connections page's browser test\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
  process.exitCode = 1;
}
if (process.exitCode) process.exit(process.exitCode);
finish();
