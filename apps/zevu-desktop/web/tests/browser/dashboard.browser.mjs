// The dashboard ("/") in chromium against the real backend, a real
// redis-server, the Kafka 4.3 broker shared by the run's programs (the
// CTest fixture kafka_shared) and httpbin: favourites of an
// available and of a disabled broker, a template used from the templates
// card (its message read back with kcat), the delete that asks first, the
// send drawer of a favourite topic, a stored request sent from the
// collections card. Screenshots go to ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, MESSAGE_WINDOWS, settle, startBackend, startPageServer, startPeers, waitFor,
} from './harness.mjs';
import { sharedPrefix } from './kafkaTools.mjs';

// The topic of this run on the shared broker.
const TOPIC = `${sharedPrefix('dash')}orders`;

function kcat(args) {
  const r = spawnSync('kcat', args, { encoding: 'utf8', timeout: 300000 });
  if (r.error) throw new Error(`kcat: ${r.error.message} (kcat must be on PATH)`);
  if (r.status !== 0) throw new Error(`kcat ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200 && r.status !== 201) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const card = (page, title) => page.locator('.zevu-dash-card', { has: page.locator('h3', { hasText: title }) });
const unfold = async (scope, selector) => {
  const row = scope.locator(`li:has(> .zevu-dash-row ${selector})`).first();
  await row.locator('> .zevu-dash-row .zevu-dash-fold').click();
  return row;
};

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['redis', 'kafka-shared', 'httpbin']), startBackend()]);
  const server = await startPageServer(backend.port, [], null);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  const bootstrap = peers['kafka-shared'].bootstrap;
  // The broker makes the topic when a client asks for it.
  kcat(['-b', bootstrap, '-L', '-t', TOPIC]);

  try {
    await check('with no favourites every card shows its empty text', async () => {
      await page.goto(`${origin}/`);
      for (const [title, empty] of [['Мои очереди', 'Нет избранных очередей'], ['Мои сценарии', 'Нет избранных сценариев'], ['Мои шаблоны', 'Нет избранных шаблонов'], ['Мои коллекции', 'Нет избранных']]) {
        await card(page, title).locator('.zevu-dash-empty', { hasText: empty }).waitFor({ timeout: LIMIT });
      }
      await page.screenshot({ path: join(artefacts, 'dashboard-empty.png') });
      await checkAccessibility(page, 'dashboard-empty');
    });

    await check('favourites: a disabled broker’s are neither shown nor counted; the topic opens its send drawer', async () => {
      await call(backend, 'POST', '/core/brokers/management', { type: 'KAFKA', name: 'k1', bootstrapServers: bootstrap });
      const redis = { type: 'REDIS', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password };
      await call(backend, 'POST', '/core/brokers/management', { ...redis, name: 'rd1' });
      const off = await call(backend, 'POST', '/core/brokers/management', { ...redis, name: 'off-redis' });
      const favorite = (q) => call(backend, 'POST', `/core/favorites?${new URLSearchParams(q)}`);
      await favorite({ type: 'TOPIC', resourceName: TOPIC, brokerName: 'k1', brokerType: 'KAFKA' });
      await favorite({ type: 'STREAM', resourceName: 's1', brokerName: 'rd1', brokerType: 'REDIS' });
      await favorite({ type: 'STREAM', resourceName: 'hidden', brokerName: 'off-redis', brokerType: 'REDIS' });
      const list = await call(backend, 'GET', '/core/brokers/management');
      const id = (Array.isArray(list) ? list : list.brokers ?? []).find((b) => b.name === 'off-redis')?.id ?? off?.id;
      await call(backend, 'PUT', `/core/brokers/management/disable/${id}`);
      await page.goto(`${origin}/`);
      const queues = card(page, 'Мои очереди');
      await queues.locator('[data-broker="k1"]').waitFor({ timeout: LIMIT });
      await queues.locator('[data-broker="rd1"]').waitFor({ timeout: LIMIT });
      assert((await queues.locator('[data-broker="off-redis"]').count()) === 0, 'a disabled broker shown');
      assert((await queues.locator('.zevu-dash-counter').innerText()).trim() === '2', `counter: ${await queues.locator('.zevu-dash-counter').innerText()}`);
      const k1 = await unfold(queues, '[data-broker="k1"]');
      await unfold(k1, `[data-child="${TOPIC}"]`);
      const rd1 = await unfold(queues, '[data-broker="rd1"]');
      await unfold(rd1, '[data-child="s1"]');
      await rd1.locator('.zevu-dash-empty', { hasText: 'Нет избранных очередей' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'dashboard.png') });
      await checkAccessibility(page, 'dashboard');
      // In both window sizes each card's title keeps to one line, and its counters and button share one line.
      try {
        for (const size of MESSAGE_WINDOWS) {
          await page.setViewportSize(size);
          let seen = null;
          await waitFor(`the cards' heads at ${size.width}`, async () => {
            seen = await page.locator('.zevu-dash-card-head').evaluateAll((heads) => ({
              window: window.innerWidth,
              heads: heads.map((head) => {
                const mid = (el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2);
                const title = head.querySelector('h3');
                const text = document.createRange();
                text.selectNodeContents(title);
                const end = [...head.querySelectorAll('.zevu-dash-counter, .zevu-dash-card-end > :not(.zevu-dash-counters)')].map(mid);
                return { title: title.textContent, lines: new Set([...text.getClientRects()].map((r) => Math.round(r.top))).size, end: end.length ? Math.max(...end) - Math.min(...end) : 0 };
              }),
            }));
            return seen.window === size.width && seen.heads.length === 4 && seen.heads.every((h) => h.lines === 1 && h.end <= 4);
          }, LIMIT).catch((e) => {
            throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
          });
        }
      } finally {
        await page.setViewportSize(MESSAGE_WINDOWS[0]);
      }
      await k1.locator(`.zevu-dash-resource[data-resource="${TOPIC}"] .zevu-dash-menu`).click();
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Очистить сообщения' }).waitFor({ timeout: LIMIT });
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Отправить сообщение' }).click();
      await page.locator('.zevu-send-drawer .ant-drawer-content').waitFor({ timeout: LIMIT });
      await page.waitForFunction(() => !document.querySelector('.zevu-code-editor-loading'), null, { timeout: LIMIT });
      await settle(page);
      await checkAccessibility(page, 'dashboard-send-drawer');
      await page.keyboard.press('Escape');
      await page.locator('.zevu-send-drawer .ant-drawer-content').waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('templates: "Неактивные" disabled while empty; a template used from the card sends its message', async () => {
      await call(backend, 'POST', `/core/templates/k1/${TOPIC}?${new URLSearchParams({ brokerType: 'KAFKA', templateName: 'greeting' })}`, {
        type: 'KAFKA', key: 'dash-key', content: '{"hello":"dashboard"}', headers: {},
      });
      await page.goto(`${origin}/`);
      const templates = card(page, 'Мои шаблоны');
      await templates.locator('.ant-tabs-tab[data-node-key="active"]', { hasText: 'Активные' }).waitFor({ timeout: LIMIT });
      assert((await templates.locator('.ant-tabs-tab-disabled[data-node-key="inactive"]', { hasText: 'Неактивные' }).count()) === 1, '"Неактивные" is not disabled');
      const broker = await unfold(templates, '[data-broker="k1"]');
      await unfold(broker, `[data-queue="${TOPIC}"]`);
      const row = templates.locator('.zevu-dash-template[data-template="greeting"]');
      await row.waitFor({ timeout: LIMIT });
      await row.locator('.zevu-dash-menu').click();
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Использовать шаблон' }).click();
      const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await waitFor('the template in the form', async () => (await drawer.innerText()).includes('dashboard'), LIMIT);
      await settle(page);
      await drawer.locator('.zevu-send-submit').click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      // kcat reads back the template's key and value.
      let got = '';
      await waitFor('the message in the topic', () => (got = kcat(['-b', bootstrap, '-C', '-t', TOPIC, '-e', '-q', '-o', 'beginning', '-f', '%k|%s\n'])).includes('"hello":"dashboard"'), LIMIT);
      assert(got === 'dash-key|{"hello":"dashboard"}\n', `kcat read ${JSON.stringify(got)}`);
    });

    await check('"Удалить шаблон" asks first: "Отмена" keeps it', async () => {
      const templates = card(page, 'Мои шаблоны');
      const row = templates.locator('.zevu-dash-template[data-template="greeting"]');
      await row.locator('.zevu-dash-menu').click();
      await page.locator('.ant-dropdown-menu-item', { hasText: 'Удалить шаблон' }).click();
      const ask = page.locator('.zevu-confirm');
      await ask.getByText('Вы уверены, что хотите удалить шаблон greeting?').waitFor({ timeout: LIMIT });
      await settle(page);
      await checkAccessibility(page, 'dashboard-delete-template');
      await ask.getByRole('button', { name: 'Отмена' }).click();
      await ask.waitFor({ state: 'hidden', timeout: LIMIT });
      const headers = await call(backend, 'GET', `/core/templates/k1/${TOPIC}?brokerType=KAFKA`);
      assert(headers.some((h) => h.name === 'greeting'), 'the template went without an answer');
    });

    await check('collections: "Отправить запрос" sends the stored request from the request panel in a drawer', async () => {
      const collection = await call(backend, 'POST', '/core/api/collections', { name: 'Избранная коллекция' });
      await call(backend, 'POST', `/core/api/requests/${collection.id}`, {
        type: 'REQUEST', protocol: 'HTTP', name: 'Эхо', method: 'GET', url: `${peers.httpbin.url}/get?from=dashboard`,
      });
      await call(backend, 'POST', `/core/favorites?${new URLSearchParams({ type: 'COLLECTION', resourceName: 'Избранная коллекция' })}`);
      await page.goto(`${origin}/`);
      const collections = card(page, 'Мои коллекции');
      await collections.locator('[data-collection="Избранная коллекция"]').waitFor({ timeout: LIMIT });
      await unfold(collections, '[data-collection="Избранная коллекция"]');
      const row = collections.locator('.zevu-dash-request[data-request="Эхо"]');
      await row.waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'dashboard-collections.png') });
      // By keyboard: the row's menu, then its first entry.
      await row.locator('.zevu-dash-menu').focus();
      await page.keyboard.press('Enter');
      const entry = page.locator('.ant-dropdown-menu-item', { hasText: 'Отправить запрос' });
      await entry.waitFor({ timeout: LIMIT });
      await entry.click();
      const drawer = page.locator('.zevu-send-request-drawer .ant-drawer-content');
      await drawer.locator('.ant-drawer-title', { hasText: 'Отправить запрос' }).waitFor({ timeout: LIMIT });
      assert((await drawer.locator('.ant-drawer-title').innerText()).includes('Эхо'), 'the drawer does not name the request');
      const address = drawer.getByLabel('URL-адрес', { exact: true });
      await waitFor('the stored address in the editor', async () => (await address.inputValue()).endsWith('/get?from=dashboard'), LIMIT);
      await drawer.getByRole('tab', { name: 'Заголовки' }).click();
      await drawer.locator('.ant-tabs-tab-active', { hasText: 'Заголовки' }).waitFor({ timeout: LIMIT });
      assert(new URL(page.url()).pathname === '/', `the drawer's tabs changed the address: ${page.url()}`);
      await drawer.getByRole('button', { name: 'Отправить', exact: true }).click();
      await drawer.locator('.zevu-http-summary [data-status="200"]').waitFor({ timeout: LIMIT });
      await waitFor('httpbin’s echo of the query', async () => (await drawer.locator('.zevu-http-response').innerText()).includes('dashboard'), LIMIT);
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'dashboard-send-request.png') });
      await checkAccessibility(page, 'dashboard-send-request');
      // The send button went busy and gave the focus up: the drawer's close button by keyboard.
      await page.locator('.zevu-send-request-drawer .ant-drawer-close').focus();
      await page.keyboard.press('Enter');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the focus back on the row’s menu', () => row.locator('.zevu-dash-menu').evaluate((el) => el === document.activeElement), LIMIT);
    });

    assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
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
