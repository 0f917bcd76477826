// Browser test of the Redis pages: the overview and configuration, the key
// browser (tree, value pane, time to live, every value type, key creation),
// the streams with their groups, a group's messages, consumers and
// templates, and the broker's consumers, in Debian's chromium against the
// built pages, the real backend and redis-server from the peer harness
// (filled and read back with redis-cli).
//
// Nothing here is skipped: without the backend, the peer starter or
// redis-cli the test fails with the reason. Screenshots go to ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, assertSoon, backendBin, check, checkAccessibility as a11y, dist, finish, launchBrowser, LIMIT, MESSAGE_WINDOWS, rowActionsInView, rowMenuClosesOnEscape, settle, startBackend, startPageServer, startPeers, toast, until, waitFor } from './harness.mjs';

const BROKER = 'rd1';
const CLI = process.env.ZEVU_REDIS_CLI || '/usr/bin/redis-cli';
const ONLY = process.env.ZEVU_REDIS_ONLY ? new RegExp(process.env.ZEVU_REDIS_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

let peer;
/** One redis-cli command (or many, one a line, on stdin with `input`); its output. */
function cli(args, input) {
  const r = spawnSync(CLI, ['-h', peer.host, '-p', peer.port, '-a', peer.password, '--no-auth-warning', ...args], { input, encoding: 'utf8', timeout: 300000, maxBuffer: 64 * 1024 * 1024 });
  if (r.error) throw new Error(`redis-cli ${args.join(' ')}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`redis-cli ${args.join(' ')} exited ${r.status}: ${r.stderr}`);
  return r.stdout.trim();
}

const base = (origin) => `${origin}/ui/brokers/redis/${BROKER}`;

async function shot(page, name) {
  // The picture is taken once drawers, dialogs and tables have finished moving.
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await a11y(page, name);
}

const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

async function openKey(page, path) {
  // Opens each parent in turn by its arrow, then selects the last part.
  const parts = path.split(':');
  for (let i = 1; i < parts.length; i++) {
    const parent = parts.slice(0, i).join(':');
    const row = page.locator(`.zevu-redis-tree [data-key="${parent}"]`);
    if ((await row.getAttribute('aria-expanded')) !== 'true') await row.getByRole('button', { name: `Раскрыть ${parent}` }).click();
    await page.locator(`.zevu-redis-tree [data-key="${parts.slice(0, i + 1).join(':')}"]`).waitFor({ timeout: LIMIT });
  }
  await page.locator(`.zevu-redis-tree [data-key="${path}"] .zevu-redis-tree-label`).click();
  await page.locator('.zevu-redis-value .zevu-redis-key-name').waitFor({ timeout: LIMIT });
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(CLI)) throw new Error(`redis-cli is not installed at ${CLI} (Debian package redis-tools)`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['redis']), startBackend()]);
  peer = peers.redis;
  const seen = [];
  const server = await startPageServer(backend.port, seen);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => /Content Security Policy|unsafe-eval/i.test(m.text()) && errors.push(m.text()));

  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  cli(['MSET', 'a:b:c:d:e', 'five', 'a:b:c:d', 'four', 'plain', 'text']);
  cli(['RPUSH', 'list:one', 'x', '{"n":1,"deep":{"k":[1,2]}}']);
  cli(['HSET', 'hash:one', 'f1', 'v1', 'f2', 'v2']);
  cli(['SADD', 'set:one', 'm1', 'm2']);
  cli(['ZADD', 'zset:one', '1', 'z1', '2', 'z2']);
  cli(['SET', 'ttl:key', 'v', 'EX', '7200']);
  cli(['XGROUP', 'CREATE', 'stream_orders', 'g1', '$', 'MKSTREAM']);
  const added = await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: BROKER, url: `${peer.host}:${peer.port}`, password: peer.password });
  assert(added.status === 200 && added.body.enabled === true, `the broker was not registered: ${JSON.stringify(added)}`);

  try {
    await run('the overview shows the server figures, the configuration its sections', async () => {
      await page.goto(`${base(origin)}/broker`);
      await page.locator('[data-figure="version"]').waitFor({ timeout: LIMIT });
      const version = await page.locator('[data-figure="version"]').innerText();
      assert(/^7\./.test(version), `version: ${version}`);
      assert((await page.locator('[data-figure="mode"]').innerText()) === 'standalone', 'mode');
      for (const label of ['Запущен', 'Время работы', 'Используемая память', 'Истекшие ключи', 'Статистика ошибок']) assert(await page.getByText(label, { exact: true }).isVisible(), `no "${label}"`);
      await shot(page, 'redis-overview');
      await page.getByRole('link', { name: 'Конфигурация' }).click();
      await page.getByRole('tab', { name: 'server' }).waitFor({ timeout: LIMIT });
      await page.getByRole('tab', { name: 'memory' }).click();
      await page.waitForURL(/\/broker\/info\/memory$/);
      await page.getByText('allocator_active', { exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-config');
    });

    await run('the tree opens a:b:c:d:e level by level; the pane shows a:...:d:e, a four-part key whole', async () => {
      await page.goto(`${base(origin)}/keys`);
      await page.locator('.zevu-redis-value-none').waitFor({ timeout: LIMIT });
      assert(await page.getByText('Выберите ключ для просмотра детальной информации').isVisible(), 'no prompt without a selection');
      await shot(page, 'redis-keys');
      await openKey(page, 'a:b:c:d:e');
      const e = page.locator('.zevu-redis-tree [data-key="a:b:c:d:e"]');
      assert((await e.getAttribute('aria-level')) === '5', 'e is not five levels deep');
      assert((await e.innerText()).trim() === 'e', `label ${await e.innerText()}`);
      assert((await page.locator('.zevu-redis-key-name').innerText()) === 'a:...:d:e', `header ${await page.locator('.zevu-redis-key-name').innerText()}`);
      assert((await page.locator('.zevu-redis-type').innerText()) === 'STRING', 'type');
      await page.locator('.zevu-redis-value .monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      await shot(page, 'redis-value-string');
      await page.locator('.zevu-redis-tree [data-key="a:b:c:d"] .zevu-redis-tree-label').click();
      await page.locator('.zevu-redis-key-name', { hasText: 'a:b:c:d' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-redis-key-name').innerText()) === 'a:b:c:d', 'four parts not shown whole');
      // By keyboard: up to a:b:c, left closes it.
      const row = page.locator('.zevu-redis-tree [data-key="a:b:c"]');
      await row.focus();
      await page.keyboard.press('ArrowLeft');
      await page.locator('.zevu-redis-tree [data-key="a:b:c:d"]').waitFor({ state: 'detached', timeout: LIMIT });
      await page.keyboard.press('ArrowRight');
      await page.locator('.zevu-redis-tree [data-key="a:b:c:d"]').waitFor({ timeout: LIMIT });
    });

    await run('time to live: the text, -1 sends -1, 0 asks first, Escape and a bad entry send nothing', async () => {
      // Two hours from now, whenever this step comes: the earlier steps may
      // have taken minutes on a busy machine.
      cli(['EXPIRE', 'ttl:key', '7200']);
      await page.goto(`${base(origin)}/keys`);
      await openKey(page, 'ttl:key');
      const ttl = page.locator('.zevu-redis-ttl-value');
      await waitFor('the TTL text', async () => /^(1 час \d+ минут|2 часа)/.test(await ttl.innerText()), LIMIT);
      let from = seen.length;
      await ttl.click();
      const input = page.getByLabel('TTL в секундах');
      assert(Number(await input.inputValue()) > 3600, `prefilled ${await input.inputValue()}`);
      await input.fill('-5');
      await input.press('Enter');
      await input.waitFor({ state: 'detached' });
      await ttl.click();
      await input.fill('12');
      await input.press('Escape');
      assert(calls(seen, from, /^PATCH /).length === 0, `sent: ${calls(seen, from, /^PATCH /)}`);
      await ttl.click();
      await input.fill('0');
      await input.press('Enter');
      const dialog = page.locator('.zevu-confirm');
      await dialog.getByText('Время жизни 0 удалит ключ ttl:key сразу. Продолжить?').waitFor({ timeout: LIMIT });
      await shot(page, 'redis-ttl-zero');
      await dialog.getByRole('button', { name: 'Отмена' }).click();
      await dialog.waitFor({ state: 'detached', timeout: LIMIT });
      assert(calls(seen, from, /^PATCH /).length === 0, `0 sent without asking: ${calls(seen, from, /^PATCH /)}`);
      assert(cli(['EXISTS', 'ttl:key']) === '1', 'the key expired');
      await ttl.click();
      await input.fill('-1');
      await input.press('Enter');
      await toast(page, 'TTL ключа успешно обновлён');
      assert(calls(seen, from, /^PATCH /).some((s) => s.endsWith('/core/redis/keys/rd1/ttl%3Akey?ttl=-1') || s.endsWith('/core/redis/keys/rd1/ttl:key?ttl=-1')), `calls: ${calls(seen, from, /^PATCH /)}`);
      // -1 takes the expiry away and keeps the key.
      const after = cli(['TTL', 'ttl:key']);
      assert(after === '-1', `after ttl=-1 Redis holds TTL ${after} (-2: the key is gone)`);
      // The key without expiry reads "Неограниченно" (not "<1 часа"), and its
      // input starts at -1.
      await waitFor('the unlimited TTL text', async () => (await ttl.innerText()) === 'Неограниченно', LIMIT);
      await shot(page, 'redis-ttl-unlimited');
      await ttl.click();
      assert((await input.inputValue()) === '-1', `prefilled ${await input.inputValue()} for a key without expiry`);
      await input.press('Escape');
      await input.waitFor({ state: 'detached' });
      // So does a key made without one.
      await openKey(page, 'plain');
      await waitFor('the TTL text of a key made without expiry', async () => (await page.locator('.zevu-redis-ttl-value').innerText()) === 'Неограниченно', LIMIT);
      cli(['SET', 'ttl:key', 'v', 'EX', '7200']);
      await page.reload();
      await openKey(page, 'ttl:key');
      from = seen.length;
      await page.locator('.zevu-redis-ttl-value').click();
      await input.fill('90');
      await input.press('Enter');
      await toast(page, 'TTL ключа успешно обновлён');
      assert(calls(seen, from, /^PATCH /).some((s) => /ttl=90000$/.test(s)), `calls: ${calls(seen, from, /^PATCH /)}`);
      await waitFor('the TTL in Redis', () => Number(cli(['TTL', 'ttl:key'])) > 80, LIMIT);
    });

    await run('a string key with 0 h, no minutes and 30 s is made with PT30S; with no expiry none is sent', async () => {
      await page.goto(`${base(origin)}/keys`);
      await page.getByRole('button', { name: 'Добавить ключ' }).click();
      const dlg = page.getByRole('dialog', { name: 'Создать ключ' });
      await dlg.waitFor();
      await dlg.getByLabel('Дайте имя вашему ключу, который будет создан').fill('new:str');
      await dlg.getByLabel('Часы').fill('0');
      await dlg.getByLabel('Секунды').fill('30');
      await dlg.getByLabel('Введите значение').fill('hello');
      await shot(page, 'redis-create-key');
      const from = seen.length;
      const made = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname.startsWith('/core/redis/keys/'), { timeout: LIMIT });
      const clickedAt = Date.now();
      await dlg.getByRole('button', { name: 'Подтвердить' }).click();
      // The key lives 30 s: Redis is read as soon as the backend has answered,
      // not after the page has drawn its toast (a busy machine may take longer
      // than that). Read within 29 s of the click, it must be there; read
      // later, it may have expired already.
      await made;
      const value = cli(['GET', 'new:str']);
      const left = Number(cli(['TTL', 'new:str']));
      const age = Date.now() - clickedAt;
      if (age < 29000) {
        assert(value === 'hello', `value not in Redis: ${JSON.stringify(value)}`);
        assert(left > 0 && left <= 30, `TTL ${left}`);
      } else {
        assert(value === '' ? left === -2 : value === 'hello' && left > 0 && left <= 30, `read ${age} ms after the click: ${JSON.stringify(value)}, TTL ${left}`);
      }
      await toast(page, 'Ключ успешно создан');
      const post = calls(seen, from, /^POST \/core\/redis\/keys\//);
      assert(post.length === 1 && /expiration=PT30S/.test(post[0]) && /value=hello/.test(post[0]), `calls: ${post}`);
      await page.getByRole('button', { name: 'Добавить ключ' }).click();
      await dlg.waitFor();
      // Prefilled with the selected key and ":".
      assert((await dlg.getByLabel('Дайте имя вашему ключу, который будет создан').inputValue()) === 'new:str:', 'not prefilled from the selection');
      await dlg.getByLabel('Дайте имя вашему ключу, который будет создан').fill('new:forever');
      const from2 = seen.length;
      await dlg.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ключ успешно создан');
      const post2 = calls(seen, from2, /^POST \/core\/redis\/keys\//);
      assert(post2.length === 1 && !/expiration=/.test(post2[0]), `calls: ${post2}`);
    });

    await run('a key\'s "⋮" in the tree: its menu closes with Escape and leaves the row unselected; "Удалить" asks and the key goes', async () => {
      cli(['SET', 'a:menu', 'x']);
      await page.goto(`${base(origin)}/keys`);
      await page.locator('.zevu-redis-tree [data-key="a"]').getByRole('button', { name: 'Раскрыть a' }).click();
      const leaf = page.locator('.zevu-redis-tree [data-key="a:menu"]');
      await leaf.waitFor({ timeout: LIMIT });
      const menu = leaf.getByRole('button', { name: 'Действия с ключом a:menu' });
      await rowMenuClosesOnEscape(page, menu, 'Удалить');
      assert((await leaf.getAttribute('aria-selected')) === 'false', 'the menu button selected its row');
      await menu.click();
      await page.getByRole('menuitem', { name: 'Удалить' }).click();
      const ask = page.locator('.zevu-confirm');
      await ask.getByText('Вы уверены, что хотите удалить ключ a:menu?').waitFor({ timeout: LIMIT });
      await ask.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ключ успешно удален');
      await leaf.waitFor({ state: 'detached', timeout: LIMIT });
      assert(cli(['EXISTS', 'a:menu']) === '0', 'the key is still there');
    });

    await run('each type is made by the dialog, its values added, changed and deleted', async () => {
      await page.goto(`${base(origin)}/keys`);
      const dlg = page.getByRole('dialog', { name: 'Создать ключ' });
      const make = async (name, type, value, field) => {
        await page.getByRole('button', { name: 'Добавить ключ' }).click();
        await dlg.waitFor();
        await dlg.getByLabel('Дайте имя вашему ключу, который будет создан').fill(name);
        // A click in a list still opening on a busy machine may miss: choose until the choice shows.
        await waitFor(`"${type}" chosen`, async () => {
          if ((await dlg.locator('.ant-select-selection-item').innerText().catch(() => '')).includes(type)) return true;
          const open = page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden)');
          if (!(await open.first().isVisible())) await dlg.locator('.ant-select-selector').click();
          await open.first().locator(`.ant-select-item-option[title="${type}"]`).click({ timeout: 10000 }).catch(() => {});
          return false;
        }, LIMIT);
        if (field) await dlg.getByLabel('Поле').fill(field);
        if (value !== undefined) {
          assert(await dlg.getByRole('button', { name: 'Подтвердить' }).isDisabled(), `${type}: confirm enabled without a value`);
          await dlg.getByLabel('Введите значение').fill(value);
        }
        await dlg.getByRole('button', { name: 'Подтвердить' }).click();
        await toast(page, 'Ключ успешно создан');
        await dlg.waitFor({ state: 'hidden' });
      };
      await make('t:list', 'List', 'l1');
      await make('t:set', 'Set', 's1');
      await make('t:zset', 'Zset', 'z1');
      await make('t:hash', 'Hash', 'v1', 'f1');
      await make('t:stream', 'Stream');
      // The backend files streams under "stream_" and the name.
      const types = ['t:list', 't:set', 't:zset', 't:hash', 'stream_t:stream'].map((k) => cli(['TYPE', k]));
      assert(types.join() === 'list,set,set,hash,stream', `types in Redis: ${types}`);

      // A list: add, delete a value.
      await openKey(page, 't:list');
      await page.getByRole('button', { name: 'Добавить значение' }).click();
      const add = page.getByRole('dialog', { name: 'Добавить значение' });
      await add.getByLabel('Введите значение').fill('l2');
      await shot(page, 'redis-add-value');
      await add.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Значение успешно добалено');
      await waitFor('l2 in the list', () => cli(['LRANGE', 't:list', '0', '-1']).split('\n').includes('l2'), LIMIT);
      await page.locator('.zevu-redis-values').getByText('l2', { exact: true }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Удалить значение l1' }).click();
      await toast(page, 'Значение успешно удалено');
      await waitFor('l1 gone', () => !cli(['LRANGE', 't:list', '0', '-1']).split('\n').includes('l1'), LIMIT);
      await shot(page, 'redis-value-list');

      // A set: add, delete.
      await openKey(page, 't:set');
      await page.getByRole('button', { name: 'Добавить значение' }).click();
      await add.getByLabel('Введите значение').fill('s2');
      await add.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Значение успешно добалено');
      await page.locator('.zevu-redis-values').getByText('s2', { exact: true }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Удалить значение s1' }).click();
      await toast(page, 'Значение успешно удалено');
      await waitFor('s1 gone', () => cli(['SISMEMBER', 't:set', 's1']) === '0', LIMIT);

      // A sorted set: no delete button that would do nothing.
      await openKey(page, 'zset:one');
      await page.locator('.zevu-redis-values').getByText('z1', { exact: true }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-redis-values').getByRole('button', { name: /^Удалить значение/ }).count()) === 0, 'a sorted set member offers a delete');

      // A hash: add a field, delete one; JSON values expand pretty-printed.
      await openKey(page, 't:hash');
      await page.getByRole('button', { name: 'Добавить поле' }).click();
      const field = page.getByRole('dialog', { name: 'Добавить поле' });
      await field.getByLabel('Введите поле').fill('f2');
      await field.getByLabel('Введите значение').fill('{"x":[1,2]}');
      await field.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Значение успешно добалено');
      await waitFor('f2 in the hash', () => cli(['HGET', 't:hash', 'f2']) === '{"x":[1,2]}', LIMIT);
      await page.locator('.zevu-redis-values').getByText('f2', { exact: true }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-redis-values .ant-table-row', { hasText: 'f2' }).locator('.ant-table-row-expand-icon').click();
      const pre = page.locator('.zevu-redis-json').first();
      await pre.waitFor({ timeout: LIMIT });
      assert((await pre.innerText()) === '{\n  "x": [\n    1,\n    2\n  ]\n}', `pretty: ${await pre.innerText()}`);
      await shot(page, 'redis-value-hash');
      await page.getByRole('button', { name: 'Удалить значение f1' }).click();
      await toast(page, 'Значение успешно удалено');
      await waitFor('f1 gone', () => cli(['HEXISTS', 't:hash', 'f1']) === '0', LIMIT);

      // A string: change it.
      await openKey(page, 'plain');
      await page.getByRole('button', { name: 'Изменить значение' }).click();
      const edit = page.getByRole('dialog', { name: 'Изменить значение' });
      await edit.getByLabel('Введите значение').fill('changed');
      await edit.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Значение успешно обновлено');
      await waitFor('the new string', () => cli(['GET', 'plain']) === 'changed', LIMIT);

      // A stream key shows read-only; then the key is deleted after a question.
      await openKey(page, 'stream_t:stream');
      assert((await page.locator('.zevu-redis-type').innerText()) === 'STREAM', 'stream type');
      await page.getByRole('button', { name: 'Удалить ключ' }).click();
      const confirm = page.locator('.zevu-confirm');
      await confirm.getByText('Вы уверены, что хотите удалить ключ stream_t:stream?').waitFor();
      await confirm.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Ключ успешно удален');
      await page.locator('.zevu-redis-value-none').waitFor({ timeout: LIMIT });
      assert(cli(['EXISTS', 'stream_t:stream']) === '0', 'stream key still there');
    });

    await run('display settings: 1001 keeps "Применить" disabled with the range text; "Сбросить" restores 100', async () => {
      await page.goto(`${base(origin)}/keys`);
      await page.getByRole('button', { name: 'Настройки отображения' }).click();
      const dlg = page.getByRole('dialog', { name: 'Настройки отображения' });
      await dlg.getByLabel('Отображать по').fill('1001');
      await dlg.getByText('Значение должно быть от 20 до 1000').waitFor();
      assert(await dlg.getByRole('button', { name: 'Применить' }).isDisabled(), '"Применить" enabled at 1001');
      await shot(page, 'redis-display-settings');
      await dlg.getByRole('button', { name: 'Сбросить' }).click();
      await assertSoon(async () => (await dlg.getByLabel('Отображать по').inputValue()) === '100', 'reset did not restore 100');
      await dlg.getByLabel('Отображать по').fill('20');
      await dlg.getByText('По алфавиту (Я–А)').click();
      const from = seen.length;
      await dlg.getByRole('button', { name: 'Применить' }).click();
      await waitFor('page 1 read again', () => calls(seen, from, /^GET \/core\/redis\/keys\/rd1\?/).some((s) => /sortOrder=DESC/.test(s) && /perPage=20/.test(s) && /page=1\b/.test(s)), LIMIT);
      await page.keyboard.press('Escape');
    });

    await run('streams: a stream made, a group made, a consumer made, a message read (its row menu closes with Escape)', async () => {
      await page.goto(`${base(origin)}/all-streams`);
      await page.getByRole('link', { name: 'stream_orders' }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-streams');
      await page.getByRole('button', { name: 'Добавить поток' }).click();
      const sd = page.getByRole('dialog', { name: 'Создать поток' });
      await sd.getByLabel('Имя').fill('stream_new');
      await shot(page, 'redis-create-stream');
      await sd.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Поток успешно создан');
      await waitFor('stream_new in Redis', () => cli(['TYPE', 'stream_stream_new']) === 'stream', LIMIT);
      await page.getByRole('link', { name: 'stream_stream_new' }).waitFor({ timeout: LIMIT });
      await page.goto(`${base(origin)}/all-streams/stream_orders/all-groups`);
      await page.getByRole('link', { name: 'g1' }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Добавить группу' }).click();
      const gd = page.getByRole('dialog', { name: 'Создать группу' });
      await gd.getByLabel('Имя').fill('x'.repeat(129));
      await assertSoon(async () => await gd.getByRole('button', { name: 'Применить' }).isDisabled(), '129 characters accepted');
      await gd.getByLabel('Имя').fill('g2');
      await gd.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Группа успешно создана');
      await page.getByRole('link', { name: 'g2' }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-groups');
      await page.getByRole('link', { name: 'g2' }).click();
      await page.getByRole('tab', { name: 'Потребители' }).click();
      await page.waitForURL(/\/g2\/consumers$/);
      await page.getByRole('button', { name: 'Создать потребителя' }).click();
      const cd = page.getByRole('dialog', { name: 'Создать потребителя' });
      await cd.getByLabel('Имя потребителя').fill('c1');
      await cd.getByRole('button', { name: 'Применить' }).click();
      await toast(page, 'Потребитель успешно создан');
      await page.getByRole('cell', { name: 'c1', exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-group-consumers');
      // An entry as the backend stores one, delivered to c1: pending in the group.
      cli(['XADD', 'stream_orders', '*', '*', '{"headers":{"h":"1"},"payload":"{\\"order\\":1}","timestamp":1,"type":"REDIS"}']);
      cli(['XREADGROUP', 'GROUP', 'g2', 'c1', 'STREAMS', 'stream_orders', '>']);
      await page.getByRole('tab', { name: 'Сообщения' }).click();
      await page.locator('[data-screen="redis-messages"]').waitFor();
      const id = cli(['XRANGE', 'stream_orders', '-', '+']).split('\n')[0];
      await page.getByText(id, { exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-messages');
      await rowActionsInView(page, page.locator('[data-screen="redis-messages"]'), 'redis-messages');
      // Opened without the keys' screens, the toolbar still has the family's spacing: its controls apart on each line, the table below with room.
      // In both window sizes it takes at most two lines, each of its groups whole on one of them, within the pane.
      const bar = page.locator('[data-screen="redis-messages"] .zevu-redis-toolbar');
      try {
        for (const size of MESSAGE_WINDOWS) {
          await page.setViewportSize(size);
          let spacing = null;
          await waitFor(`the group's message toolbar at ${size.width}`, async () => {
            spacing = await bar.evaluate((el) => {
              const controls = [...el.children].flatMap((c) => (c.classList.contains('zevu-redis-toolbar-group') ? [...c.children] : [c]));
              const boxes = controls.map((c) => c.getBoundingClientRect());
              const mid = (b) => b.top + b.height / 2;
              const sameLine = (a, b) => Math.abs(mid(a) - mid(b)) < 4;
              const gaps = boxes.slice(1).flatMap((b, i) => (sameLine(boxes[i], b) ? [Math.round(b.left - boxes[i].right)] : []));
              const lines = boxes.filter((b, i) => !boxes.slice(0, i).some((a) => sameLine(a, b))).length;
              const groupsWhole = [...el.querySelectorAll(':scope > .zevu-redis-toolbar-group')].every((g) => [...g.children].every((c) => sameLine(c.getBoundingClientRect(), g.firstElementChild.getBoundingClientRect())));
              const right = Math.max(...boxes.map((b) => b.right));
              return { window: window.innerWidth, gaps, lines, groupsWhole, over: Math.round(right - el.getBoundingClientRect().right), below: Math.round(el.nextElementSibling.getBoundingClientRect().top - el.getBoundingClientRect().bottom) };
            });
            return spacing.window === size.width && spacing.gaps.length > 0 && spacing.gaps.every((g) => g >= 8) && spacing.below >= 8 && spacing.lines <= 2 && spacing.groupsWhole && spacing.over <= 0;
          }, LIMIT).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(spacing)}`);
          });
          await page.screenshot({ path: join(artefacts, `redis-messages-toolbar-${size.width}.png`) });
        }
      } finally {
        await page.setViewportSize(MESSAGE_WINDOWS[0]);
      }
      const from = seen.length;
      const menu = page.getByRole('button', { name: `Действия с сообщением ${id}` });
      await rowMenuClosesOnEscape(page, menu, 'Прочитать сообщение');
      await menu.click();
      await page.getByRole('menuitem', { name: 'Прочитать сообщение' }).click();
      await toast(page, 'Сообщение успешно прочитано');
      assert(calls(seen, from, /^POST \/core\/redis\/messages\/rd1\/stream_orders\/g2\/read\//).length === 1, 'no read call');
      await page.getByRole('tab', { name: 'Шаблоны' }).click();
      await page.waitForURL(/\/g2\/templates$/);
      await page.locator('.zevu-templates-tab, [data-screen="templates-tab"]').first().waitFor({ timeout: LIMIT });
      await shot(page, 'redis-group-templates');
      await page.goto(`${base(origin)}/consumers`);
      await page.getByRole('cell', { name: 'c1', exact: true }).waitFor({ timeout: LIMIT });
      await shot(page, 'redis-consumers');
    });

    await run('the send drawer of a group ("redis-group") opens from the group page', async () => {
      await page.goto(`${base(origin)}/all-streams/stream_orders/all-groups/g1`);
      await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
      const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      await shot(page, 'redis-send-drawer');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await run('a failing read shows the backend\'s text', async () => {
      await page.goto(`${origin}/ui/brokers/redis/no-such-broker/keys`);
      await page.locator('.zevu-load-failed, [role="alert"]').first().waitFor({ timeout: LIMIT });
      const text = await page.locator('.zevu-redis-keys').innerText();
      assert(text.trim().length > 0 && !/Ключей нет/.test(text), `shown: ${text}`);
      await shot(page, 'redis-keys-error');
    });

    await run('100,000 keys: the tree keeps the DOM near the rows in view while it scrolls through the pages', async () => {
      const lines = [];
      for (let i = 0; i < 100000; i++) lines.push(`SET bulk${String(i).padStart(6, '0')} v`);
      cli(['--pipe'], `${lines.join('\r\n')}\r\n`.replace(/SET (\S+) v/g, (_m, k) => `*3\r\n$3\r\nSET\r\n$${k.length}\r\n${k}\r\n$1\r\nv`));
      await page.goto(`${base(origin)}/keys`);
      await page.getByRole('button', { name: 'Настройки отображения' }).click();
      const dlg = page.getByRole('dialog', { name: 'Настройки отображения' });
      await dlg.getByLabel('Отображать по').fill('1000');
      const t0 = Date.now();
      await dlg.getByRole('button', { name: 'Применить' }).click();
      const tree = page.locator('.zevu-redis-tree');
      await page.locator('.zevu-redis-tree [role="treeitem"]').first().waitFor({ timeout: LIMIT });
      const firstPage = Date.now() - t0;
      let most = 0;
      const wantPages = 10;
      const t1 = Date.now();
      // Scrolled to the end again and again while the pages come (each read when the page can).
      await until(`${wantPages} pages read while scrolling`, async () => {
        await tree.evaluate((el) => el.scrollTo(0, el.scrollHeight));
        const [rows, read] = await page.evaluate(() => [document.querySelectorAll('.zevu-redis-tree [role="treeitem"]').length, Number(document.querySelector('[data-screen="redis-keys"]')?.getAttribute('data-pages'))]);
        most = Math.max(most, rows);
        return read;
      }, (read) => read >= wantPages, 4 * LIMIT).catch(() => {});
      const pages = Number(await page.locator('[data-screen="redis-keys"]').getAttribute('data-pages'));
      const perPage = (Date.now() - t1) / Math.max(1, pages - 1);
      const view = await tree.evaluate((el) => Math.ceil(el.clientHeight / 44));
      console.log(`     ${pages} pages of 1000 keys read; first page ${firstPage} ms, then ${perPage.toFixed(0)} ms a page while scrolling; at most ${most} rows in the DOM for ${view} in view`);
      assert(pages >= wantPages, `only ${pages} pages read`);
      assert(most <= view + 2 * 10 + 2, `${most} rows in the DOM for ${view} in view`);
      await page.screenshot({ path: join(artefacts, 'redis-keys-100k.png') });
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
