// Browser test of the etcd pages: keys (a bulk deletion after one
// question, the add and edit drawer), watchers (one that raises a
// notification when its key changes), roles with their access rows and users
// ("no password", "Пароли не совпадают", the roles read page by page), in
// Debian's chromium against the built pages, the real backend and etcd from
// the peer harness (filled and read back with etcdctl).
//
// Nothing here is skipped: without the backend, the peer starter or etcdctl
// the test fails with the reason. Screenshots go to ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, assertSoon, backendBin, check, checkAccessibility as a11y, chooseOption, dist, finish, launchBrowser, LIMIT, paneFitsWindows, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const BROKER = 'etcd1';
const CTL = process.env.ZEVU_ETCDCTL || '/usr/bin/etcdctl';
const ONLY = process.env.ZEVU_ETCD_ONLY ? new RegExp(process.env.ZEVU_ETCD_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

let peer;
/** One etcdctl command against the peer; its output. */
function ctl(...args) {
  const r = spawnSync(CTL, [`--endpoints=${peer.endpoint}`, '--dial-timeout=60s', '--command-timeout=120s', ...args], { encoding: 'utf8', timeout: 300000, env: { ...process.env, ETCDCTL_API: '3' } });
  if (r.error) throw new Error(`etcdctl ${args.join(' ')}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`etcdctl ${args.join(' ')} exited ${r.status}: ${r.stderr}`);
  return r.stdout.trim();
}

const base = (origin) => `${origin}/ui/brokers/etcd/${BROKER}`;

async function shot(page, name) {
  // The picture is taken once drawers, dialogs and tables have finished moving.
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await a11y(page, name);
}

const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));
const row = (page, name) => page.locator('.zevu-etcd-table tr', { has: page.getByRole('checkbox', { name: `Выбрать ${name}`, exact: true }) });

async function confirm(page, question) {
  const dialog = page.locator('.zevu-confirm');
  await dialog.getByText(question, { exact: true }).waitFor({ timeout: LIMIT });
  return dialog;
}

async function choose(page, field, option) {
  await chooseOption(page, field, option);
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(CTL)) throw new Error(`etcdctl is not installed at ${CTL} (Debian package etcd-client)`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['etcd']), startBackend()]);
  peer = peers.etcd;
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
  for (const [k, v] of [['/app/a', 'one'], ['/app/b', 'two'], ['/app/c', 'three'], ['other', 'x']]) ctl('put', k, v);
  const added = await backend.call('POST', '/core/brokers/management', { type: 'ETCD', name: BROKER, host: peer.endpoint, securityProperties: { type: 'NONE' } });
  assert(added.status === 200 && added.body.enabled === true, `the broker was not registered: ${JSON.stringify(added)}`);

  try {
    await run('keys: two selected keys are deleted after one question that lists both', async () => {
      await openScreen(page, `${base(origin)}/keys`);
      await row(page, '/app/a').waitFor({ timeout: LIMIT });
      for (const h of ['Ключ', 'Значение', 'Длительность в сек']) assert(await page.getByRole('columnheader', { name: h }).isVisible(), `no column "${h}"`);
      await shot(page, 'etcd-keys');
      await paneFitsWindows(page, 'etcd-keys');
      await row(page, '/app/a').getByRole('checkbox').check();
      // By keyboard: the next row's box takes a space.
      await row(page, '/app/b').getByRole('checkbox').focus();
      await page.keyboard.press('Space');
      await page.getByText('Выбрано: 2').waitFor({ timeout: LIMIT });
      const from = seen.length;
      await page.getByRole('button', { name: 'Удалить выбранные' }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить выбранные ключи: /app/a, /app/b?');
      assert((await page.locator('.zevu-confirm').count()) === 1, 'more than one question');
      await shot(page, 'etcd-keys-delete-selected');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ключи успешно удалены');
      const del = calls(seen, from, /^DELETE /);
      assert(del.length === 1 && del[0] === 'DELETE /core/etcd/keys/etcd1' && bodies.get(del[0]) === '["/app/a","/app/b"]', `calls: ${del} ${bodies.get(del[0])}`);
      assert(ctl('get', '--prefix', '/app/', '--keys-only').split('\n').filter(Boolean).join(',') === '/app/c', 'the keys are still in etcd');
      await row(page, '/app/a').waitFor({ state: 'detached', timeout: LIMIT });
      assert((await page.getByText(/^Выбрано/).count()) === 0, 'the selection was kept after the deletion');
    });

    await run('keys: one added with a time to live, changed with its name read-only, deleted after its question', async () => {
      await openScreen(page, `${base(origin)}/keys`);
      await page.getByRole('button', { name: 'Добавить ключ' }).click();
      const drawer = page.locator('.zevu-etcd-key-drawer');
      await drawer.getByLabel('Ключ').waitFor({ timeout: LIMIT });
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await drawer.getByText('Обязательное поле').first().waitFor({ timeout: LIMIT });
      await drawer.getByLabel('Ключ').fill('/cfg/new');
      await drawer.getByLabel('Значение').fill('v1');
      await drawer.getByLabel('Длительность в сек').fill('600');
      await shot(page, 'etcd-key-drawer');
      let from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Ключ успешно добавлен');
      const post = calls(seen, from, /^POST /);
      assert(post.length === 1 && bodies.get(post[0]) === JSON.stringify({ key: '/cfg/new', value: 'v1', ttl: 600 }), `sent ${post} ${bodies.get(post[0])}`);
      assert(ctl('get', '/cfg/new', '--print-value-only') === 'v1', 'not in etcd');
      const r = row(page, '/cfg/new');
      await r.waitFor({ timeout: LIMIT });
      await waitFor('its time to live', async () => Number(await r.locator('td').nth(3).innerText()) > 500, LIMIT);

      await r.getByRole('button', { name: 'Изменить /cfg/new' }).click();
      await drawer.getByLabel('Ключ').waitFor({ timeout: LIMIT });
      assert((await drawer.getByLabel('Ключ').getAttribute('readonly')) !== null, 'the key is editable');
      await drawer.getByLabel('Значение').fill('v2');
      from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Ключ успешно обновлен');
      assert(calls(seen, from, /^PUT \/core\/etcd\/keys\/etcd1$/).length === 1, `calls: ${calls(seen, from, /./)}`);
      assert(ctl('get', '/cfg/new', '--print-value-only') === 'v2', 'not changed in etcd');

      from = seen.length;
      await row(page, '/cfg/new').getByRole('button', { name: 'Удалить /cfg/new' }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить ключ /cfg/new?');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ключ успешно удален');
      assert(ctl('get', '/cfg/new') === '', 'still in etcd');
      assert(calls(seen, from, /^DELETE /).length === 1, 'one deletion');
    });

    await run('keys: the table shows its loading state, then the empty table for a search that matches nothing; a missing broker shows the backend\'s text', async () => {
      // The read is held until the loading state has been seen.
      let release;
      const held = new Promise((r) => (release = r));
      const keysRead = /\/core\/etcd\/keys\/etcd1\?/;
      await page.route(keysRead, async (route) => {
        await held;
        await route.continue();
      });
      await page.goto(`${base(origin)}/keys`);
      await page.locator('[data-screen="etcd-keys"] .ant-spin-spinning').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'etcd-keys-loading.png') });
      release();
      await row(page, '/app/c').waitFor({ timeout: LIMIT });
      await page.unroute(keysRead);
      await page.getByRole('searchbox', { name: 'Поиск' }).fill('nothing-like-this');
      await page.waitForURL(/search=nothing-like-this/);
      await page.locator('.zevu-etcd-table').getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await shot(page, 'etcd-keys-empty');
      await page.goto(`${origin}/ui/brokers/etcd/no-such-broker/keys`);
      const alert = page.locator('[data-screen="etcd-keys"] .zevu-load-failed');
      await alert.waitFor({ timeout: LIMIT });
      assert((await alert.innerText()).trim().length > 0, 'no text');
      await shot(page, 'etcd-keys-error');
    });

    await run('roles: one made with an access row, changed, and the list read page by page for the user form', async () => {
      for (let i = 0; i < 55; i++) ctl('role', 'add', `bulk-${String(i).padStart(2, '0')}`);
      await openScreen(page, `${base(origin)}/roles`);
      await row(page, 'bulk-00').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Добавить роль' }).click();
      const drawer = page.locator('.zevu-etcd-role-drawer');
      await drawer.getByLabel('Имя').fill('app-reader');
      await drawer.getByRole('button', { name: 'Добавить доступ' }).click();
      await drawer.getByLabel('Ключ').fill('/app/');
      await choose(page, drawer.getByLabel('Разрешение'), 'Все');
      await drawer.getByRole('checkbox', { name: 'Префикс' }).check();
      await shot(page, 'etcd-role-drawer');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Роль успешно добавлена');
      const post = calls(seen, from, /^POST /);
      assert(bodies.get(post[0]) === JSON.stringify({ name: 'app-reader', access: [{ key: '/app/', permission: 'READWRITE', prefix: true }] }), `sent ${bodies.get(post[0])}`);
      // etcdctl lists a read-write grant under both "KV Read" and "KV Write".
      const grants = (text) => ({ read: /KV Read:\s*\n\s*\[\/app\/, \/app0\) \(prefix \/app\/\)/.test(text), write: /KV Write:\s*\n\s*\[\/app\/, \/app0\)/.test(text) });
      const got = ctl('role', 'get', 'app-reader');
      assert(grants(got).read && grants(got).write, `etcd holds ${got}`);
      await page.getByRole('searchbox', { name: 'Поиск' }).fill('app-');
      await row(page, 'app-reader').waitFor({ timeout: LIMIT });
      await shot(page, 'etcd-roles');
      await row(page, 'app-reader').getByRole('button', { name: 'Изменить app-reader' }).click();
      await drawer.getByLabel('Ключ').waitFor({ timeout: LIMIT });
      assert((await drawer.getByLabel('Имя').getAttribute('readonly')) !== null, 'the name is editable');
      await choose(page, drawer.getByLabel('Разрешение'), 'Чтение');
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Роль успешно обновлена');
      await waitFor('the read permission alone in etcd', () => {
        const g = grants(ctl('role', 'get', 'app-reader'));
        return g.read && !g.write;
      }, LIMIT);
    });

    await run('users: "Пароли не совпадают"; one without a password sends none; its roles are chosen from pages read one by one', async () => {
      await page.goto(`${base(origin)}/users`);
      await page.locator('[data-screen="etcd-users"] .zevu-etcd-table').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-etcd-table').getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await shot(page, 'etcd-users-empty');
      await page.getByRole('button', { name: 'Добавить пользователя' }).click();
      const drawer = page.locator('.zevu-etcd-user-drawer');
      await drawer.getByLabel('Имя пользователя').fill('pw-user');
      await drawer.getByLabel('Пароль', { exact: true }).fill('secret-1');
      await drawer.getByLabel('Повторите пароль').fill('secret-2');
      await drawer.getByText('Пароли не совпадают').waitFor({ timeout: LIMIT });
      let from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      assert(calls(seen, from, /^POST /).length === 0, 'sent with passwords that differ');
      await shot(page, 'etcd-user-mismatch');
      await drawer.getByLabel('Повторите пароль').fill('secret-1');
      await drawer.getByText('Пароли не совпадают').waitFor({ state: 'detached', timeout: LIMIT });
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Пользователь успешно добавлен');
      const first = calls(seen, from, /^POST /);
      assert(bodies.get(first[0]) === JSON.stringify({ userName: 'pw-user', roles: [], password: 'secret-1' }), `sent ${bodies.get(first[0])}`);

      from = seen.length;
      await page.getByRole('button', { name: 'Добавить пользователя' }).click();
      await drawer.getByLabel('Имя пользователя').fill('nopw');
      await drawer.getByLabel('Пароль', { exact: true }).fill('typed-before');
      await drawer.getByRole('switch', { name: 'Без пароля' }).click();
      await assertSoon(async () => await drawer.getByLabel('Пароль', { exact: true }).isDisabled(), 'the password stays enabled');
      await assertSoon(async () => await drawer.getByLabel('Повторите пароль').isDisabled(), 'the repeat stays enabled');
      const roles = drawer.getByLabel('Роли');
      await roles.locator('xpath=ancestor::*[contains(concat(" ", @class, " "), " ant-select-selector ")][1]').click();
      const options = page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden)');
      await options.locator('.ant-select-item-option[title="bulk-00"]').waitFor({ timeout: LIMIT });
      assert(calls(seen, from, /^GET \/core\/etcd\/roles\/etcd1\?.*page=2/).length === 0, 'the second page was read before it was wanted');
      const list = options.locator('.rc-virtual-list-holder');
      let scrolled = null;
      await waitFor('the second page of roles, read while scrolling', async () => {
        scrolled = await list.evaluate((el) => {
          el.scrollTo(0, el.scrollHeight);
          return [el.scrollTop, el.clientHeight, el.scrollHeight];
        });
        return calls(seen, from, /^GET \/core\/etcd\/roles\/etcd1\?.*page=2/).length === 1;
      }, LIMIT).catch((e) => {
        throw new Error(`${e.message}: the list at ${scrolled}, reads ${calls(seen, from, /roles/)}`);
      });
      await waitFor('a role of the second page among the choices', async () => {
        await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
        return (await options.locator('.ant-select-item-option[title="bulk-54"]').count()) === 1;
      }, LIMIT);
      await roles.pressSequentially('app-reader;');
      await drawer.locator('.ant-select-selection-item', { hasText: 'app-reader' }).waitFor({ timeout: LIMIT });
      // A click beside the list closes it (Escape would close the drawer once the list is shut).
      await drawer.getByText('Имя пользователя', { exact: true }).click();
      await options.waitFor({ state: 'hidden', timeout: LIMIT });
      await shot(page, 'etcd-user-drawer');
      from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Пользователь успешно добавлен');
      const post = calls(seen, from, /^POST /);
      assert(bodies.get(post[0]) === JSON.stringify({ userName: 'nopw', roles: ['app-reader'], noPassword: true }), `sent ${bodies.get(post[0])}`);
      assert(/app-reader/.test(ctl('user', 'get', 'nopw')), `etcd holds ${ctl('user', 'get', 'nopw')}`);
      await row(page, 'nopw').locator('.ant-tag', { hasText: 'app-reader' }).waitFor({ timeout: LIMIT });
      await shot(page, 'etcd-users');
    });

    await run('users: the name column sorts through the backend; an edit keeps the password it is not given', async () => {
      await openScreen(page, `${base(origin)}/users`);
      await row(page, 'nopw').waitFor({ timeout: LIMIT });
      let from = seen.length;
      await page.getByRole('columnheader', { name: 'Имя' }).click();
      await page.waitForURL(/nameOrder=ASC/);
      await page.getByRole('columnheader', { name: 'Имя' }).click();
      await page.waitForURL(/nameOrder=DESC/);
      await waitFor('the descending read', () => calls(seen, from, /^GET \/core\/etcd\/users\/etcd1\?.*nameOrder=DESC/).length >= 1, LIMIT);
      await waitFor('pw-user below nopw', async () => (await page.locator('.zevu-etcd-table tbody tr.ant-table-row').first().innerText()).includes('pw-user'), LIMIT);
      await row(page, 'pw-user').getByRole('button', { name: 'Изменить pw-user' }).click();
      const drawer = page.locator('.zevu-etcd-user-drawer');
      await drawer.getByText('Оставьте пустым, чтобы не менять пароль').waitFor({ timeout: LIMIT });
      from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Пользователь успешно обновлен');
      const put = calls(seen, from, /^PUT /);
      assert(bodies.get(put[0]) === JSON.stringify({ userName: 'pw-user', roles: [] }), `sent ${bodies.get(put[0])}`);
    });

    await run('watchers: one on a prefix raises a notification when a key under it changes; deleted after its question', async () => {
      await openScreen(page, `${base(origin)}/observers`);
      await page.locator('.zevu-etcd-table').getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Добавить наблюдателя' }).click();
      const drawer = page.locator('.zevu-etcd-watcher-drawer');
      await drawer.getByLabel('Имя').fill('app-watch');
      await drawer.getByLabel('Ключ').fill('/app/');
      await drawer.getByRole('checkbox', { name: 'Префикс' }).check();
      await drawer.getByRole('button', { name: 'Добавить действие' }).click();
      await choose(page, drawer.getByLabel('Действие').nth(1), 'DELETE');
      await shot(page, 'etcd-watcher-drawer');
      const from = seen.length;
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Наблюдатель успешно добавлен');
      const post = calls(seen, from, /^POST /);
      assert(
        bodies.get(post[0]) === JSON.stringify({ name: 'app-watch', key: '/app/', prefix: true, actions: [{ action: 'PUT', event: 'NOTIFICATION_CENTER' }, { action: 'DELETE', event: 'NOTIFICATION_CENTER' }] }),
        `sent ${bodies.get(post[0])}`,
      );
      await row(page, 'app-watch').waitFor({ timeout: LIMIT });
      assert((await row(page, 'app-watch').locator('[data-value]').getAttribute('data-value')) === 'true', 'prefix');
      await shot(page, 'etcd-watchers');
      ctl('put', '/app/watched', 'changed');
      // The page that is open takes the notification (and marks it read): it is among all of them.
      const changed = (n) => n.subType === 'ETCD_KEY_UPDATED' && n.messageArgs?.brokerName === BROKER && n.messageArgs?.keyName === '/app/watched';
      await waitFor('a notification of the change', async () => ((await backend.call('GET', '/core/notifications?perPage=50')).body?.notifications ?? []).some(changed), LIMIT);

      await row(page, 'app-watch').getByRole('button', { name: 'Удалить app-watch' }).click();
      const dialog = await confirm(page, 'Вы уверены, что хотите удалить наблюдателя app-watch?');
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Наблюдатель успешно удален');
      await page.locator('.zevu-etcd-table').getByText('Нет данных для отображения').waitFor({ timeout: LIMIT });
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
