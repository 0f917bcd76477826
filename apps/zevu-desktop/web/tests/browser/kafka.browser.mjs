// Browser test of the Kafka pages: the cluster summary and a node, the
// topic list and form, a topic's tabs, the message tab with its filter,
// download and expanded rows, the live tail, and the consumer groups, in
// Debian's chromium against the built pages, the real backend, a real
// Kafka 4.3 broker (KRaft, from the peer harness, filled with kcat and its
// own tools) and the Apicurio registry's Schema Registry interface. Where a
// check reads a value, it is compared with what the broker itself says
// (kcat, kafka-configs, kafka-consumer-groups, kafka-log-dirs).
//
// The only answers not the backend's are faults given on purpose: a read
// that fails once, to show the page's failure and its retry, and a cluster
// list naming a cluster without topic deletion.
//
// Nothing here is skipped: without the backend, the peer starter, kcat,
// java or a server that comes up, the test fails with the reason. The
// environment is harness.mjs's; screenshots go to ZEVU_ARTEFACTS.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brokerTools, KCAT } from './kafkaTools.mjs';
import { artefacts, assert, assertSoon, backendBin, check, checkAccessibility as a11y, dist, finish, launchBrowser, LIMIT, paneFitsWindows, placeholderWhole, rowActionsInView, rowMenuClosesOnEscape, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';

const CLUSTER = 'orders-kafka';
// While working on one check: ZEVU_KAFKA_ONLY=<regular expression> runs only
// the checks whose names match (and says how many it left out).
const ONLY = process.env.ZEVU_KAFKA_ONLY ? new RegExp(process.env.ZEVU_KAFKA_ONLY) : null;
let leftOut = 0;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : void leftOut++);

// ---- the broker ------------------------------------------------------------

/** Produces lines "key|value" (with headers, into one partition when given). */
function produce(bootstrap, topic, lines, { headers = [], partition, max } = {}) {
  const args = ['-P', '-t', topic, '-K', '|', ...headers.flatMap((h) => ['-H', h])];
  if (partition !== undefined) args.push('-p', String(partition));
  if (max) args.push('-X', `message.max.bytes=${max}`);
  brokerTools({ bootstrap }).kcat(args, `${lines.join('\n')}\n`);
}

// ---- page helpers ----------------------------------------------------------

const base = (origin) => `${origin}/ui/brokers/kafka/${CLUSTER}`;

/** Picks `label` in the select whose list carries `popup`, opened from `trigger`. */
async function pick(page, trigger, popup, label) {
  const list = page.locator(`.${popup}:visible`);
  // A multiple choice stays open after a pick: a click on it would close it.
  // A click while the list is still closing may miss it: click again until it
  // shows, but only while the select says it is closed (on a busy machine the
  // list may take its time to appear, and a second click would close it).
  // A list that closes before the option is clicked (seen on a busy machine,
  // cause not found yet) is opened again, twice at most.
  const combo = trigger.locator('[role="combobox"]').first();
  const option = list.locator(`.ant-select-item-option[title="${label}"]`);
  let before;
  for (let attempt = 1; ; attempt++) {
    for (let i = 0; !(await list.isVisible()); i++) {
      if (i === 4) throw new Error(`the list ${popup} does not open`);
      if ((await combo.getAttribute('aria-expanded')) !== 'true') await trigger.locator('.ant-select-selector').click();
      await list.waitFor({ timeout: LIMIT }).catch(() => {});
    }
    try {
      before = await option.getAttribute('aria-selected', { timeout: LIMIT });
      await option.click({ timeout: LIMIT });
      break;
    } catch (e) {
      if (attempt < 3 && !(await list.isVisible())) {
        console.log(`     (the list ${popup} closed before "${label}" was clicked: opened again)`);
        continue;
      }
      await page.screenshot({ path: join(artefacts, 'kafka-pick-failure.png') });
      throw e;
    }
  }
  // A single choice closes its list; a multiple one marks (or unmarks) the option.
  await waitFor(
    `"${label}" chosen`,
    async () => !(await list.isVisible()) || (await option.count()) === 0 || (await option.getAttribute('aria-selected', { timeout: 500 })) !== before,
    LIMIT,
  );
}

/** The one fixture an operation is answered with while a check runs: `answer(request)` gives {status, body}. */
async function fixture(page, method, pattern, answer) {
  const handler = async (route) => {
    const req = route.request();
    if (req.method() !== method) return route.fallback();
    const a = await answer(req);
    return route.fulfill({ status: a.status ?? 200, contentType: 'application/json', body: a.body === undefined ? '' : JSON.stringify(a.body) });
  };
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

/** The next `method` read of `pattern` fails as the backend's own failures do; the ones after it reach the backend. */
async function failOnce(page, method, pattern) {
  let done = false;
  const handler = async (route) => {
    if (done || route.request().method() !== method) return route.fallback();
    done = true;
    return route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'SOMETHING_WENT_WRONG', error: 'Something went wrong' }) });
  };
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

const calls = (seen, from, re) => seen.slice(from).filter((s) => re.test(s));

/** "Остановить" to the table's last change: after it (ms), or none after it (the last one came that long before). */
const since = (what, ms) => (ms > 0 ? `${what}: the last table change came ${ms.toFixed(1)} ms after "Остановить"` : `${what}: no table change after "Остановить" (the last one came ${(-ms).toFixed(1)} ms before it)`);

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(KCAT)) throw new Error(`kcat is not installed at ${KCAT} (Debian package kcat)`);
  mkdirSync(artefacts, { recursive: true });

  const [peers, backend] = await Promise.all([startPeers(['kafka', 'apicurio']), startBackend()]);
  const bootstrap = peers.kafka.bootstrap;
  const broker = brokerTools(peers.kafka);
  const registry = async (method, path, body) => {
    const r = await fetch(peers.apicurio.url + path, { method, headers: { 'Content-Type': 'application/vnd.schemaregistry.v1+json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    if (!r.ok) throw new Error(`the registry answered ${method} ${path} with ${r.status} ${await r.text()}`);
    return r.json();
  };
  console.log(`backend on port ${backend.port}; Kafka ${peers.kafka.version} at ${bootstrap}; Apicurio at ${peers.apicurio.url}`);
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => /Content Security Policy|unsafe-eval/i.test(m.text()) && errors.push(m.text()));
  page.on('dialog', (d) => {
    errors.push(`a browser dialog opened: ${d.message()}`);
    void d.dismiss();
  });

  // The interface in Russian, as the stored language says.
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  // The topics, filled with kcat: "orders" with JSON values, keys and headers in its four partitions (its retention set to one day);
  // 24 more for the list's pages (made by the broker on their first record, as it does by default);
  // "big" with a value of 1 MiB + 1 byte (the topic admits it); "markup" with values that are markup.
  await broker.createTopics([['orders', 4, ['retention.ms=86400000']], ['big', 1, ['max.message.bytes=4000000']], ['markup', 1]]);
  const orders = Array.from({ length: 60 }, (_, i) => `order-${i}|{"id":${i},"customer":{"name":"c${i % 7}"},"items":[{"sku":"s${i}"}]}`);
  produce(bootstrap, 'orders', orders, { headers: ['trace=abc', 'source=kcat'] });
  for (let i = 0; i < 24; i++) produce(bootstrap, `t-${String(i).padStart(2, '0')}`, [`k|v${i}`]);
  produce(bootstrap, 'big', [`big|${'v'.repeat(1024 * 1024 + 1)}`], { partition: 0, max: 4000000 });
  produce(bootstrap, 'markup', ['<b>k</b>|<img src=x onerror="window.__xss=1"><script>window.__xss=2</script>', 'x|<?xml version="1.0"?><a><img src="y" onerror="window.__xss=3"/></a>'], { partition: 0 });
  await registry('POST', '/subjects/orders-value/versions', {
    schema: JSON.stringify({ type: 'record', name: 'Order', fields: [{ name: 'id', type: 'int' }, { name: 'customer', type: 'string' }] }),
  });
  const added = await backend.call('POST', '/core/brokers/management', {
    type: 'KAFKA', name: CLUSTER, bootstrapServers: bootstrap,
    schemaRegistryProperties: { url: peers.apicurio.url, security: { type: 'NO_AUTH' }, forceDelete: false },
  });
  assert(added.status === 200 && added.body.enabled === true, `the cluster was not registered: ${JSON.stringify(added)}`);
  // The topic list is read in the background: wait until it names every topic.
  await waitFor('the backend to list the topics', async () => {
    const r = await backend.call('GET', `/core/topics/${CLUSTER}?page=1&perPage=100`);
    return (r.body?.topics ?? []).length >= 27;
  }, LIMIT);

  try {
    // The checks below read a request's body by its text once `seen` has it (the stored settings after a drag).
    await run('the page server notes a request once its body is in, so that its text gives its own body, not the one before', async () => {
      const noted = [];
      const log = new (class extends Array {
        push(key) {
          noted.push(log.bodies.get(key));
          return super.push(key);
        }
      })();
      log.bodies = new Map();
      const own = await startPageServer(backend.port, log, null, log.bodies);
      try {
        const at = own.address().port;
        for (const body of ['{"first":1}', '{"second":2}']) {
          const r = await fetch(`http://127.0.0.1:${at}/core/page-server-check`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body });
          await r.arrayBuffer();
        }
        assert(JSON.stringify(noted) === JSON.stringify(['{"first":1}', '{"second":2}']), `bodies when noted: ${JSON.stringify(noted)}`);
      } finally {
        own.close();
      }
    });

    await run('the cluster summary shows the statistics, reads them again every 5 s, and lists the node', async () => {
      const from = seen.length;
      await page.goto(`${base(origin)}/brokers`);
      const summary = page.locator('[data-screen="kafka-summary"]');
      await summary.locator('[data-stat="online"]', { hasText: /^(?:Онлайн)?\s*(\d+) из \1$/ }).first().waitFor({ timeout: LIMIT });
      await summary.locator('[data-stat="brokerCount"]', { hasText: '1' }).waitFor({ timeout: LIMIT });
      const inSync = summary.locator('[data-stat="inSync"] .zevu-kafka-stat-value');
      assert((await inSync.getAttribute('data-tone')) === 'success', 'all replicas in sync is not in the success colour');
      const row = page.locator('.zevu-kafka-nodes tbody tr').first();
      await row.waitFor({ timeout: LIMIT });
      const cells = await row.locator('td').allInnerTexts();
      assert(cells[0].trim() === '1' && cells[1] === 'N/A' && cells[2] === 'N/A' && cells[4] === '127.0.0.1', `node row: ${cells}`);
      await waitFor('a second statistics read', () => calls(seen, from, /^GET \/core\/kafka\/orders-kafka\/stats$/).length >= 2, LIMIT);
      await page.screenshot({ path: join(artefacts, 'kafka-summary.png') });
      await a11y(page, 'kafka-summary');
    });

    await run('a node: empty log directories, the configuration edited in place and stored by the broker, metrics without data', async () => {
      await page.goto(`${base(origin)}/brokers`);
      await page.locator('.zevu-kafka-nodes tbody tr').first().click();
      await page.waitForURL(/\/brokers\/1$/, { timeout: LIMIT });
      // The backend describes no log directories.
      await page.locator('.zevu-kafka-logdirs', { hasText: 'Данные о логах директорий недоступны' }).waitFor({ timeout: LIMIT });
      // A read that fails once shows the failure with its retry.
      // The tab's own read is answered before the failure is armed: on a busy
      // machine it could otherwise be the read that fails, before the reload.
      const tabRead = page.waitForResponse((r) => new URL(r.url()).pathname.endsWith('/core/kafka/configs/orders-kafka/1'), { timeout: LIMIT });
      await page.locator('.ant-tabs-tab', { hasText: 'Конфигурация' }).click();
      await page.waitForURL(/\/brokers\/1\/configs$/, { timeout: LIMIT });
      await tabRead;
      const unfail = await failOnce(page, 'GET', '**/core/kafka/configs/orders-kafka/1');
      try {
        await page.reload();
        await page.locator('.zevu-load-failed', { hasText: 'Something went wrong' }).waitFor({ timeout: LIMIT });
        await toast(page, 'Something went wrong', { kind: 'error' });
        await page.locator('.zevu-load-failed button', { hasText: 'Повторить' }).click();
      } finally {
        await unfail();
      }
      const table = page.locator('.zevu-kafka-configs');
      await table.locator('tbody tr').first().waitFor({ timeout: LIMIT });
      // The broker's own settings as it describes them; the ones of its properties file come first (none is dynamic yet).
      const before = broker.configs(undefined, { broker: 1 });
      await page.getByLabel('Поиск по ключу').fill('log.cleaner.backoff.ms');
      await waitFor('the key search', async () => (await table.locator('tbody tr td:first-child').allInnerTexts()).join() === 'log.cleaner.backoff.ms', LIMIT);
      const cell = table.locator('tbody tr').first().locator('td').nth(1);
      assert((await cell.innerText()).trim() === before['log.cleaner.backoff.ms'].value, `log.cleaner.backoff.ms shows ${await cell.innerText()}, the broker says ${before['log.cleaner.backoff.ms'].value}`);
      await page.getByRole('button', { name: 'Изменить log.cleaner.backoff.ms' }).click();
      await page.getByLabel('Значение log.cleaner.backoff.ms').fill('20000');
      await table.getByRole('button', { name: 'Сохранить' }).click();
      await page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите изменить значение?' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-node-config-confirm.png') });
      await page.locator('.zevu-confirm .ant-btn-primary').click();
      await toast(page, 'log.cleaner.backoff.ms');
      await waitFor('the broker to hold log.cleaner.backoff.ms=20000', () => {
        const c = broker.configs(undefined, { broker: 1 })['log.cleaner.backoff.ms'];
        return c.value === '20000' && c.synonyms.startsWith('DYNAMIC_BROKER_CONFIG:');
      }, LIMIT);
      await waitFor('the new value shown', async () => (await cell.innerText()).trim() === '20000', LIMIT);
      await page.getByLabel('Поиск по ключу').fill('node.id');
      await waitFor('the key search', async () => (await table.locator('tbody tr td:first-child').allInnerTexts()).includes('node.id'), LIMIT);
      assert((await page.getByRole('button', { name: 'Изменить node.id' }).count()) === 0, 'a read-only entry offers editing');
      await page.getByLabel('Поиск по ключу').fill('');
      await settle(page);
      // A dynamic setting of this broker comes first.
      const keys = await table.locator('tbody tr td:first-child').allInnerTexts();
      assert(keys[0] === 'log.cleaner.backoff.ms', `DYNAMIC_BROKER_CONFIG first: ${keys.slice(0, 5)}`);
      await page.screenshot({ path: join(artefacts, 'kafka-node-config.png') });
      await a11y(page, 'kafka-node-config');
      // A value without a place to break (a long list of listeners) keeps
      // every column, Source the last, inside the page.
      const longValue = Array.from({ length: 12 }, (_, i) => `SASL_SSL://broker-${i}.kafka.internal.example:9093`).join(',');
      const lengthen = async (route) => {
        const answer = await route.fetch();
        const body = (await answer.json()).map((c) => (c.name === 'log.cleaner.backoff.ms' ? { ...c, value: longValue } : c));
        return route.fulfill({ response: answer, body: JSON.stringify(body) });
      };
      await page.route('**/core/kafka/configs/orders-kafka/1', lengthen);
      try {
        await page.reload();
        await table.locator('tbody tr td', { hasText: 'broker-11.kafka' }).waitFor({ timeout: LIMIT });
        const layout = await table.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const rows = [...el.querySelectorAll('tbody tr.ant-table-row')];
          const past = rows.filter((tr) => [...tr.querySelectorAll('td')].some((td) => td.getBoundingClientRect().right > box.right + 1));
          const source = rows[0]?.querySelectorAll('td')[2]?.getBoundingClientRect();
          return { right: box.right, width: window.innerWidth, scroll: document.documentElement.scrollWidth, past: past.length, source: source && [source.left, source.right] };
        });
        assert(layout.past === 0 && layout.right <= layout.width && layout.scroll <= layout.width && layout.source && layout.source[1] <= layout.right + 1,
          `the settings run past the page: ${JSON.stringify(layout)}`);
        await page.screenshot({ path: join(artefacts, 'kafka-node-config-long-value.png') });
      } finally {
        await page.unroute('**/core/kafka/configs/orders-kafka/1', lengthen);
      }
      await page.locator('.ant-tabs-tab', { hasText: 'Метрики' }).click();
      await page.locator('.zevu-kafka-node', { hasText: 'Metrics data not available' }).waitFor({ timeout: LIMIT });
    });

    await run('the topic list: defaults in the address, search, server-side sorting, switches back to page 1, the star', async () => {
      await page.goto(`${base(origin)}/all-topics`);
      await page.waitForURL(/perPage=20/, { timeout: LIMIT });
      const url = new URL(page.url());
      assert(url.searchParams.get('page') === '1' && url.searchParams.get('showInternal') === 'false' && url.searchParams.get('onlyFavorites') === 'false', `defaults: ${url.search}`);
      const table = page.locator('.zevu-kafka-topic-table');
      await table.locator('tbody tr.ant-table-row').nth(19).waitFor({ timeout: LIMIT });
      const pager = page.locator('.zevu-kafka-topics-pager');
      await pager.locator('.ant-pagination-item-2').click();
      await page.waitForURL(/page=2/, { timeout: LIMIT });
      await page.getByLabel('Поиск по имени топика').fill('t-');
      await page.waitForURL(/q=t-/, { timeout: LIMIT });
      assert(new URL(page.url()).searchParams.get('page') === '1', 'the search kept page 2');
      // Sorting is the server's: a click on the header asks for NAME ascending, a second one descending.
      let from = seen.length;
      await table.locator('th', { hasText: 'Имя топика' }).click();
      await waitFor('a sorted read', () => calls(seen, from, /orderBy=NAME&sortOrder=ASC/).length > 0, LIMIT);
      from = seen.length;
      await table.locator('th', { hasText: 'Имя топика' }).click();
      await waitFor('a read sorted the other way', () => calls(seen, from, /orderBy=NAME&sortOrder=DESC/).length > 0, LIMIT);
      await waitFor('t-23 first', async () => (await table.locator('.zevu-kafka-topic-link').first().innerText()) === 't-23', LIMIT);
      await page.getByLabel('Поиск по имени топика').fill('');
      await page.waitForURL((u) => !u.searchParams.has('q'), { timeout: LIMIT });
      await pager.locator('.ant-pagination-item-2').click();
      await page.waitForURL(/page=2/, { timeout: LIMIT });
      // Either switch starts again at page 1 and is stored in the search settings.
      from = seen.length;
      await page.getByRole('switch', { name: 'Только избранные' }).click();
      await page.waitForURL(/onlyFavorites=true/, { timeout: LIMIT });
      assert(new URL(page.url()).searchParams.get('page') === '1', `the switch kept the page: ${page.url()}`);
      await waitFor('the stored switch', () => calls(seen, from, /^PUT \/core\/user\/settings$/).length > 0, LIMIT);
      const stored = JSON.parse(bodies.get(calls(seen, from, /^PUT \/core\/user\/settings$/)[0]));
      assert(stored.searchSettings?.onlyFavorites === true, `stored: ${JSON.stringify(stored)}`);
      await table.locator('.ant-table-placeholder', { hasText: 'Нет найденных топиков' }).waitFor({ timeout: LIMIT });
      await page.getByRole('switch', { name: 'Только избранные' }).click();
      await page.waitForURL(/onlyFavorites=false/, { timeout: LIMIT });
      const star = table.locator('tr', { has: page.locator('.zevu-kafka-topic-link', { hasText: /^orders$/ }) }).locator('.zevu-favorite-cell');
      await page.getByLabel('Поиск по имени топика').fill('orders');
      await star.waitFor({ timeout: LIMIT });
      await star.click();
      await toast(page, 'Топик добавлен в избранное');
      await waitFor('the filled star', async () => (await star.getAttribute('data-favorite')) === 'true', LIMIT);
      // The favourites alone: the list read and drawn so, the new favourite in it.
      const favorites = page.getByRole('switch', { name: 'Только избранные' });
      from = seen.length;
      await favorites.click();
      await waitFor('the favourites read', () => calls(seen, from, /^GET \/core\/topics\/orders-kafka\?.*onlyFavorites=true/).length > 0, LIMIT);
      await waitFor('the switch drawn on', async () => (await favorites.getAttribute('aria-checked')) === 'true', LIMIT);
      await table.locator('.zevu-kafka-topic-link', { hasText: /^orders$/ }).waitFor({ timeout: LIMIT });
      await favorites.click();
      await page.waitForURL(/onlyFavorites=false/, { timeout: LIMIT });
      await page.getByLabel('Поиск по имени топика').fill('');
      await page.waitForURL((u) => !u.searchParams.has('q'), { timeout: LIMIT });
      await table.locator('tbody tr.ant-table-row').nth(19).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-topics.png') });
      await a11y(page, 'kafka-topics');
      await paneFitsWindows(page, 'kafka-topics');
    });

    await run('"Удалить топик": the dialog asks twice for a topic with messages, the broker then lists it no more; a cluster without topic deletion has it disabled', async () => {
      // A topic of its own, with one record; the broker makes it on that record.
      produce(bootstrap, 'doomed', ['k|v'], { partition: 0 });
      await waitFor('the backend to list doomed', async () => ((await backend.call('GET', `/core/topics/${CLUSTER}?page=1&perPage=100&search=doomed`)).body?.topics ?? []).some((t) => t.name === 'doomed'), LIMIT);
      // The cluster as the backend lists it, then without topic deletion (the cluster list's fixture: one broker cannot be both).
      const clusters = (await backend.call('GET', '/core/kafka/brokers')).body;
      assert(clusters[0].features.includes('TOPIC_DELETION'), `features: ${JSON.stringify(clusters)}`);
      const unclusters = await fixture(page, 'GET', '**/core/kafka/brokers', () => ({ body: clusters.map((c) => ({ ...c, features: [] })) }));
      await page.goto(`${base(origin)}/all-topics?q=doomed`);
      const row = page.locator('.zevu-kafka-topic-table tr', { has: page.locator('.zevu-kafka-topic-link', { hasText: 'doomed' }) });
      await row.waitFor({ timeout: LIMIT });
      // The row's menu: Escape closes it, the focus staying on its button.
      const menuButton = row.getByRole('button', { name: 'Действия с doomed' });
      await rowMenuClosesOnEscape(page, menuButton, 'Удалить топик');
      await menuButton.click();
      const item = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Удалить топик' });
      await item.waitFor({ timeout: LIMIT });
      assert((await item.getAttribute('aria-disabled')) === 'true', 'a cluster without TOPIC_DELETION offers deletion');
      await page.keyboard.press('Escape');
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden)').waitFor({ state: 'hidden', timeout: LIMIT });
      await unclusters();
      {
        await page.reload();
        await row.waitFor({ timeout: LIMIT });
        await row.getByRole('button', { name: 'Действия с doomed' }).click();
        await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item:not([aria-disabled="true"])', { hasText: 'Удалить топик' }).click();
        const dialog = page.locator('.zevu-kafka-delete-topic');
        await dialog.locator('.ant-modal-title', { hasText: 'Удалить топик' }).waitFor({ timeout: LIMIT });
        assert((await dialog.locator('b').innerText()) === 'doomed', 'the name is not bold in the question');
        const box = dialog.getByLabel('Удалить топик содержащий сообщения');
        assert(await box.isChecked(), 'the box is not ticked when the dialog opens');
        const confirm = dialog.getByRole('button', { name: 'Подтвердить' });
        await box.uncheck();
        await assertSoon(async () => await confirm.isDisabled(), 'confirm enabled without the box');
        await box.check();
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-delete-topic.png') });
        await a11y(page, 'kafka-delete-topic');
        await confirm.click();
        await toast(page, 'Топик doomed успешно удален!');
        await waitFor('the broker to list doomed no more', () => !('doomed' in broker.topics()), LIMIT);
        await row.waitFor({ state: 'detached', timeout: LIMIT });
      }
    });

    await run('the topic form: name checks, retention buttons, additional parameters; the broker\'s refusal of a name it has; the topic made as the form says', async () => {
      await page.goto(`${base(origin)}/all-topics`);
      await page.getByRole('button', { name: 'Добавить топик' }).click();
      await page.locator('[data-screen="kafka-create-topic"] form').waitFor({ timeout: LIMIT });
      await page.getByLabel('Имя топика').fill('bad name!');
      await page.getByLabel('Количество разделов').fill('0');
      await page.getByRole('button', { name: 'Создать' }).click();
      await page.locator('[data-field="name"] .ant-form-item-explain', { hasText: 'Разрешены только буквенно-цифровые символы, _, - и .' }).waitFor({ timeout: LIMIT });
      await page.locator('[data-field="partitions"] .ant-form-item-explain', { hasText: 'Целое число от 1 до 2147483647' }).waitFor({ timeout: LIMIT });
      // A name the broker has: its refusal is shown with its text, and nothing is made.
      await page.getByLabel('Имя топика').fill('orders');
      await page.getByLabel('Количество разделов').fill('3');
      await page.getByRole('button', { name: '1 день' }).click();
      await assertSoon(async () => (await page.getByLabel('Время сохранения данных (в мс)', { exact: false }).inputValue()) === '86400000', 'the quick button did not set the retention');
      await assertSoon(async () => (await page.getByRole('button', { name: '1 день' }).getAttribute('aria-pressed')) === 'true', 'the active quick button is not marked');
      await page.getByRole('button', { name: 'Добавить дополнительный параметр' }).click();
      await pick(page, page.locator('[data-row="0"]'), 'zevu-kafka-extra-names', 'compression.type');
      assert((await page.getByLabel('Значение параметра 1').inputValue()) === 'producer', 'choosing a name did not fill its default');
      await page.getByLabel('Значение параметра 1').fill('lz4');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-topic-form.png') });
      await a11y(page, 'kafka-topic-form');
      await page.getByRole('button', { name: 'Создать' }).click();
      await toast(page, "Topic 'orders' already exists.", { kind: 'error' });
      assert(broker.topics().orders === 4, 'the refused form changed orders');
      await page.getByLabel('Имя топика').fill('payments.v1');
      await pick(page, page.locator('[data-field="cleanupPolicy"]'), 'zevu-kafka-policies', 'Compact, Delete');
      const from = seen.length;
      await page.getByRole('button', { name: 'Создать' }).click();
      await toast(page, 'Топик создан');
      await page.waitForURL(/all-topics(\?|$)/, { timeout: LIMIT });
      const sent = JSON.parse(bodies.get(calls(seen, from, /^POST \/core\/topics\/orders-kafka$/)[0]));
      assert(sent.name === 'payments.v1' && sent.partitions === 3 && sent.replicationFactor === 1, `body: ${JSON.stringify(sent)}`);
      const want = { 'cleanup.policy': 'compact,delete', 'retention.ms': '86400000', 'retention.bytes': '-1', 'max.message.bytes': '1000012', 'min.insync.replicas': '1', 'compression.type': 'lz4' };
      assert(JSON.stringify(sent.configs) === JSON.stringify(want), `configs: ${JSON.stringify(sent.configs)}`);
      // The broker has the topic with those partitions and settings.
      assert(broker.topics()['payments.v1'] === 3, `the broker lists payments.v1 with ${broker.topics()['payments.v1']} partitions`);
      const made = broker.configs('payments.v1');
      for (const [k, v] of Object.entries(want)) assert(made[k]?.value === v, `the broker has ${k}=${made[k]?.value}, the form said ${v}`);
    });

    await run('a topic\'s overview as kcat reads it, schemas (Apicurio), settings as the broker describes them after a failed read', async () => {
      assert(broker.records('orders').length === 60 && broker.topics().orders === 4, 'kcat does not read 60 records in 4 partitions of orders');
      await page.goto(`${base(origin)}/all-topics/orders`);
      const overview = page.locator('[data-screen="kafka-topic-overview"]');
      await overview.locator('.zevu-kafka-partitions tbody tr.ant-table-row').nth(3).waitFor({ timeout: LIMIT });
      await overview.locator('[data-stat="messages"]', { hasText: '60' }).waitFor({ timeout: LIMIT });
      // Four partitions of one replica each, all in sync.
      await overview.locator('[data-stat="inSync"]', { hasText: /4\s*из\s*4/ }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-topic-overview.png') });
      await a11y(page, 'kafka-topic-overview');
      await page.locator('.ant-tabs-tab', { hasText: 'Схемы' }).click();
      const schemas = page.locator('[data-screen="kafka-topic-schemas"]');
      await schemas.locator('a', { hasText: 'orders value' }).waitFor({ timeout: LIMIT });
      await schemas.locator('.monaco-editor .view-line', { hasText: 'Order' }).first().waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-topic-schemas.png') });
      await a11y(page, 'kafka-topic-schemas');
      const unfail = await failOnce(page, 'GET', '**/core/topics/orders-kafka/orders/config');
      try {
        await page.locator('.ant-tabs-tab', { hasText: 'Настройки' }).click();
        await page.locator('[data-screen="kafka-topic-settings"] .zevu-load-failed', { hasText: 'Something went wrong' }).waitFor({ timeout: LIMIT });
      } finally {
        await unfail();
      }
      await page.locator('[data-screen="kafka-topic-settings"] .zevu-load-failed button').click();
      // Every setting with the value kafka-configs describes.
      const described = broker.configs('orders');
      assert(described['retention.ms'].value === '86400000' && described['retention.ms'].synonyms.startsWith('DYNAMIC_TOPIC_CONFIG:'), `kafka-configs: retention.ms ${JSON.stringify(described['retention.ms'])}`);
      const settingRows = page.locator('[data-screen="kafka-topic-settings"] tbody tr.ant-table-row');
      await settingRows.nth(10).waitFor({ timeout: LIMIT });
      const shownSettings = await settingRows.evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText)));
      const differ = shownSettings.filter(([k, v]) => !described[k] || described[k].value !== v);
      assert(shownSettings.length === Object.keys(described).length && differ.length === 0, `${shownSettings.length} settings shown, kafka-configs describes ${Object.keys(described).length}; differing: ${JSON.stringify(differ.slice(0, 5))}`);
      // The one setting given at creation differs from its default (the
      // broker's log.retention.hours=168, in milliseconds), and only that
      // one is marked.
      const hours = broker.configs(undefined, { broker: 1 })['log.retention.hours'];
      assert(hours?.value === '168', `kafka-configs: the broker's log.retention.hours ${JSON.stringify(hours)}`);
      const changed = page.locator('[data-screen="kafka-topic-settings"] tr.zevu-kafka-changed');
      await changed.first().waitFor({ timeout: LIMIT });
      const rows = await changed.evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText).join('|')));
      assert(JSON.stringify(rows) === JSON.stringify(['retention.ms|86400000|604800000']), `changed rows: ${rows}`);
      await page.screenshot({ path: join(artefacts, 'kafka-topic-settings.png') });
      await a11y(page, 'kafka-topic-settings');
    });

    await run('the edit form starts from the topic as the broker has it; the danger zone refuses fewer partitions before any request; a save the broker then holds', async () => {
      await broker.createTopics([['edited', 4, ['cleanup.policy=compact,delete', 'retention.ms=172800000', 'compression.type=zstd']]]);
      await page.goto(`${base(origin)}/all-topics/edited`);
      await page.getByRole('button', { name: 'Действия с топиком' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Изменить настройки' }).click();
      const form = page.locator('[data-screen="kafka-edit-topic"]');
      await form.locator('form').first().waitFor({ timeout: LIMIT });
      assert((await form.getByLabel('Имя топика').getAttribute('readonly')) !== null, 'the name is editable');
      await waitFor('the policy read from the settings', async () => (await form.locator('[data-field="cleanupPolicy"] input').inputValue()) === 'Compact, Delete', LIMIT);
      assert((await form.getByRole('button', { name: '2 дня' }).getAttribute('aria-pressed')) === 'true', 'the retention is not read');
      assert((await form.getByLabel('Значение параметра 1').inputValue()) === 'zstd', 'a changed setting is not among the additional parameters');
      assert((await form.getByLabel('Значение параметра 2').count()) === 0, 'a setting at its default is among the additional parameters');
      assert((await page.getByText('Фактор репликации', { exact: true }).count()) === 0, 'the replication factor form shows, though the backend cannot change it');
      const from = seen.length;
      await page.getByLabel('Количество разделов').fill('2');
      await page.locator('.zevu-kafka-danger').getByRole('button', { name: 'Применить' }).click();
      await page.locator('.zevu-kafka-danger', { hasText: 'Можно только увеличить количество разделов!' }).waitFor({ timeout: LIMIT });
      assert(calls(seen, from, /partitions/).length === 0, 'a request went out for fewer partitions');
      assert(broker.topics().edited === 4, 'the partitions changed');
      await page.screenshot({ path: join(artefacts, 'kafka-topic-edit.png') });
      await a11y(page, 'kafka-topic-edit');
      // One day instead of two, saved: the broker holds it and keeps the rest.
      await form.getByRole('button', { name: '1 день' }).click();
      const saved = seen.length;
      await form.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Топик обновлен');
      const update = JSON.parse(bodies.get(calls(seen, saved, /^PATCH \/core\/topics\/orders-kafka\/edited$/)[0]));
      assert(update.configs['cleanup.policy'] === 'compact,delete' && update.configs['compression.type'] === 'zstd' && !('name' in update), `update: ${JSON.stringify(update)}`);
      const held = broker.configs('edited');
      assert(held['retention.ms'].value === '86400000' && held['cleanup.policy'].value === 'compact,delete' && held['compression.type'].value === 'zstd', `the broker holds ${JSON.stringify({ r: held['retention.ms'], c: held['cleanup.policy'], z: held['compression.type'] })}`);
    });

    await run('statistics: an analysis started on the broker runs to its result', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/statistics`);
      const stats = page.locator('[data-screen="kafka-topic-statistics"]');
      await stats.getByRole('button', { name: 'Начать анализ' }).click();
      await toast(page, 'Анализ топика начат');
      await stats.locator('[data-phase="done"]').or(page.locator('[data-screen="kafka-topic-statistics"][data-phase="done"]')).first().waitFor({ timeout: LIMIT });
      await stats.getByText('Общее число').waitFor({ timeout: LIMIT });
      await stats.locator('.ant-table-row').nth(3).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-topic-statistics.png') });
      await a11y(page, 'kafka-topic-statistics');
    });

    await run('the message tab: opened from its topic\'s link with one read, defaults in the address, search, the filter\'s checks and address, the download read only on its click', async () => {
      // The link's click starts the tab's search; the tab shows that read and makes no second one.
      await page.goto(`${base(origin)}/all-topics?q=orders`);
      const link = page.locator('.zevu-kafka-topic-link', { hasText: /^orders$/ });
      await link.waitFor({ timeout: LIMIT });
      const clicked = seen.length;
      await link.click();
      await page.locator('.zevu-mt[data-rows="20"][data-loading="false"]').waitFor({ timeout: LIMIT });
      await page.waitForURL((u) => u.searchParams.has('seekDirection'), { timeout: LIMIT });
      await waitFor('the serialisers read', () => calls(seen, clicked, /\/core\/kafka\/messages\/orders-kafka\/orders\/serdes/).length > 0, LIMIT);
      const searches = calls(seen, clicked, /\/core\/kafka\/messages\/orders-kafka\/orders\?/);
      assert(searches.length === 1, `the opening read the messages ${searches.length} times: ${searches}`);
      const from = seen.length;
      await page.goto(`${base(origin)}/all-topics/orders/messages`);
      await page.waitForURL((u) => ['page', 'limit', 'seekDirection', 'seekType', 'searchDepth'].every((k) => u.searchParams.has(k)), { timeout: LIMIT });
      const url = new URL(page.url());
      assert(url.searchParams.get('limit') === '20' && url.searchParams.get('seekDirection') === 'FORWARD' && url.searchParams.get('seekType') === 'OFFSET' && url.searchParams.get('searchDepth') === '5000', `defaults: ${url.search}`);
      const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
      await page.locator('.zevu-mt[data-rows="20"][data-loading="false"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-kafka-read-count', { hasText: '20 сообщений прочитано' }).waitFor({ timeout: LIMIT });
      await rowActionsInView(page, page.locator('[data-screen="kafka-topic-messages"]'), 'kafka-topic-messages');
      await page.getByLabel('Поиск по сообщениям').fill('order-7');
      await page.waitForURL(/q=order-7/, { timeout: LIMIT });
      await waitFor('the search read', () => calls(seen, from, /\/core\/kafka\/messages\/orders-kafka\/orders\?.*q=order-7/).length > 0, LIMIT);
      await table.locator('[data-mt-row]', { hasText: 'order-7' }).first().waitFor({ timeout: LIMIT });
      await page.getByLabel('Поиск по сообщениям').fill('');
      await page.waitForURL((u) => !u.searchParams.has('q'), { timeout: LIMIT });
      await page.getByRole('button', { name: 'Фильтр' }).click();
      const filter = page.locator('[data-screen="kafka-message-filter"]');
      await filter.getByLabel('От').fill('10');
      await filter.getByLabel('До').fill('5');
      await filter.getByRole('button', { name: 'Применить' }).click();
      await filter.getByText("Значение смещения 'От' не может быть больше значения 'До'").waitFor({ timeout: LIMIT });
      await filter.getByText("Значение смещения 'До' не может быть меньше значения 'От'").waitFor({ timeout: LIMIT });
      await filter.getByLabel('От').fill('-1');
      await filter.getByText('Значение должно быть больше 0').waitFor({ timeout: LIMIT });
      assert(!new URL(page.url()).searchParams.has('fromOffset'), 'a refused filter reached the address');
      await filter.getByLabel('От').fill('0');
      for (const p of [0, 1, 2, 3]) await pick(page, filter.locator('.ant-form-item', { hasText: 'Разделы' }), 'zevu-kafka-partition-list', `Раздел #${p}`);
      await page.keyboard.press('Escape');
      await filter.getByRole('button', { name: 'Применить' }).click();
      await page.waitForURL(/toOffset=5/, { timeout: LIMIT });
      let u = new URL(page.url());
      assert(!u.searchParams.has('partitions') && u.searchParams.get('fromOffset') === '0' && u.searchParams.get('page') === '1', `all partitions chosen: ${u.search}`);
      // All partitions chosen are no partitions: the field, read again from the address, shows none.
      const chosen = filter.locator('.ant-form-item', { hasText: 'Разделы' }).locator('.ant-select-selection-item');
      await waitFor('the partitions read again from the address', async () => (await chosen.count()) === 0, LIMIT);
      for (const p of [0, 2]) await pick(page, filter.locator('.ant-form-item', { hasText: 'Разделы' }), 'zevu-kafka-partition-list', `Раздел #${p}`);
      await page.keyboard.press('Escape');
      const before = seen.length;
      await filter.getByRole('button', { name: 'Применить' }).click();
      await page.waitForURL(/partitions=0%2C2|partitions=0,2/, { timeout: LIMIT });
      await waitFor('the filtered read', () => calls(seen, before, /partitions=0&partitions=2.*fromOffset=0|fromOffset=0.*partitions=0&partitions=2/).length > 0, LIMIT);
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-messages-filter.png') });
      await a11y(page, 'kafka-messages-filter');
      assert(calls(seen, from, /\/all(\?|$)/).length === 0, `the download read ran before the download: ${calls(seen, from, /\/all/)}`);
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: LIMIT }), filter.getByRole('button', { name: 'Получить сообщения согласно фильтру' }).click()]);
      assert(download.suggestedFilename() === 'messages.json', `file: ${download.suggestedFilename()}`);
      const saved = JSON.parse(readFileSync(await download.path(), 'utf8'));
      assert(Array.isArray(saved) && saved.length > 0 && saved.every((m) => m.partition === 0 || m.partition === 2), `saved: ${JSON.stringify(saved).slice(0, 300)}`);
      // Each saved record is the one kcat reads at its partition and offset.
      const keyAt = new Map(broker.keys('orders').map((r) => [`${r.partition}/${r.offset}`, r.key]));
      const strange = saved.filter((m) => keyAt.get(`${m.partition}/${m.offset}`) !== m.key);
      assert(strange.length === 0, `saved records kcat does not read so: ${JSON.stringify(strange.slice(0, 3)).slice(0, 400)}`);
      const reads = calls(seen, from, /\/core\/kafka\/messages\/orders-kafka\/orders\/all/);
      assert(reads.length === 1 && /partitions=0&partitions=2/.test(reads[0]), `download reads: ${reads}`);
      await filter.getByRole('button', { name: 'Очистить всё' }).click();
      await page.waitForURL((x) => !x.searchParams.has('partitions') && !x.searchParams.has('fromOffset'), { timeout: LIMIT });
      u = new URL(page.url());
      assert(u.searchParams.get('limit') === '20' && !u.searchParams.has('toOffset'), `cleared: ${u.search}`);
      // The pager: a page size resets the page; "Вперед →" moves on.
      await page.getByRole('button', { name: 'Вперед →' }).click();
      await page.waitForURL(/page=2/, { timeout: LIMIT });
      await pick(page, page.locator('.zevu-kafka-pager'), 'zevu-kafka-page-sizes', 'Показать 5');
      await page.waitForURL((x) => x.searchParams.get('limit') === '5' && x.searchParams.get('page') === '1', { timeout: LIMIT });
      await page.locator('.zevu-mt[data-rows="5"][data-loading="false"]').waitFor({ timeout: LIMIT });
    });

    await run('an expanded row: key, value and headers in the chosen format, copied; markup stays text; a value over 1 MiB is only offered for copying', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const row = page.locator('.zevu-mt [data-mt-row]').first();
      await row.waitFor({ timeout: LIMIT });
      await row.click();
      const detail = page.locator('.zevu-kafka-detail').first();
      await detail.locator('.zevu-mt-viewer[data-format="JSON"] .monaco-editor .view-line', { hasText: '"customer"' }).first().waitFor({ timeout: LIMIT });
      await detail.getByText('Формат').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-messages-expanded.png') });
      await a11y(page, 'kafka-messages-expanded');
      await detail.getByRole('button', { name: 'Копировать' }).first().click();
      await toast(page, 'Сообщение скопировано в буфер обмена!');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert(copied.startsWith('{"id":') && copied.includes('"customer"'), `clipboard: ${copied}`);
      await detail.locator('.ant-tabs-tab', { hasText: 'Заголовки' }).click();
      await detail.locator('.monaco-editor .view-line', { hasText: 'trace' }).first().waitFor({ timeout: LIMIT });
      await row.click();
      await detail.waitFor({ state: 'detached', timeout: LIMIT });
      // The row's menu, built on its button's first use: it opens at once with the focus kept on the button, copies the record, and opens again.
      await page.evaluate(() => navigator.clipboard.writeText('-'));
      const menuButton = row.locator('.zevu-kafka-message-menu');
      await menuButton.click();
      const menu = page.locator('.ant-dropdown:not(.ant-dropdown-hidden)');
      const copyItem = menu.getByRole('menuitem', { name: 'Скопировать в буфер' });
      await copyItem.waitFor({ timeout: LIMIT });
      assert(await menuButton.evaluate((b) => b === document.activeElement), 'the focus left the row menu button');
      await a11y(page, 'kafka-messages-row-menu');
      await copyItem.click();
      await waitFor('the row menu to copy the record', async () => {
        const r = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
        return typeof r.Offset === 'number' && String(r.Content).includes('"customer"');
      }, LIMIT);
      await menu.waitFor({ state: 'hidden', timeout: LIMIT });
      await menuButton.click();
      await copyItem.waitFor({ timeout: LIMIT });
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'hidden', timeout: LIMIT });
      assert(await menuButton.evaluate((b) => b === document.activeElement), 'Escape did not give the focus back to the row menu button');

      await page.goto(`${base(origin)}/all-topics/markup/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const markup = page.locator('.zevu-mt [data-mt-row]').first();
      await markup.waitFor({ timeout: LIMIT });
      assert((await markup.innerText()).includes('<img src=x onerror="window.__xss=1">'), `the cell does not show the markup as text: ${await markup.innerText()}`);
      await markup.click();
      const md = page.locator('.zevu-kafka-detail').first();
      await md.locator('.zevu-mt-viewer[data-format="XML"] .monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      await pick(page, md.locator('.zevu-mt-viewer-format').first(), 'zevu-mt-format-list', 'TEXT');
      await md.locator('.zevu-mt-viewer[data-format="TEXT"] .monaco-editor .view-line', { hasText: 'onerror' }).first().waitFor({ timeout: LIMIT });
      await page.locator('.zevu-mt [data-mt-row]').nth(1).click();
      await page.locator('.zevu-kafka-detail').nth(1).locator('.monaco-editor .view-line', { hasText: 'xml' }).first().waitFor({ timeout: LIMIT });
      const injected = await page.evaluate(() => ({ xss: window.__xss, imgs: document.querySelectorAll('.zevu-mt img, .zevu-mt script').length }));
      assert(injected.xss === undefined && injected.imgs === 0, `outside markup became page markup: ${JSON.stringify(injected)}`);

      await page.goto(`${base(origin)}/all-topics/big/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const big = page.locator('.zevu-mt [data-mt-row]').first();
      await big.waitFor({ timeout: LIMIT });
      assert((await big.locator('[data-column="value"]').innerText()).length === 1000, 'the cell text is not cut to 1000 characters');
      await big.click();
      const bd = page.locator('.zevu-kafka-detail').first();
      await bd.getByText('Value is too large to display').waitFor({ timeout: LIMIT });
      assert((await bd.locator('.monaco-editor').count()) === 0, 'the large value was drawn');
      await bd.getByRole('button', { name: 'Copy value' }).click();
      await toast(page, 'Сообщение скопировано в буфер обмена!');
      const length = await page.evaluate(async () => (await navigator.clipboard.readText()).length);
      assert(length === 1024 * 1024 + 1, `copied ${length} characters`);
    });

    await run('the column settings: one data column always stays, each change stores the five table types; width reset; a drag; preview fields', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
      await table.locator('[data-mt-row]').first().waitFor({ timeout: LIMIT });
      const stored = async (from) => {
        await waitFor('the stored columns', () => calls(seen, from, /^PUT \/core\/user\/settings$/).length > 0, LIMIT);
        const body = JSON.parse(bodies.get(calls(seen, from, /^PUT \/core\/user\/settings$/).at(-1)));
        assert(JSON.stringify(body.tableSettings.map((t) => t.type)) === JSON.stringify(['KAFKA_MESSAGE_TABLE', 'ARTEMIS_MESSAGE_TABLE', 'RABBITMQ_MESSAGE_TABLE', 'REDIS_MESSAGE_TABLE', 'NATS_MESSAGE_TABLE']), `types: ${JSON.stringify(body)}`);
        return body.tableSettings[0].columns;
      };
      const menu = page.locator('.zevu-mt-settings');
      const openMenu = async () => {
        if (!(await menu.isVisible())) await table.getByRole('button', { name: 'Настройки колонок' }).click();
        await menu.waitFor({ timeout: LIMIT });
      };
      const box = (label) => menu.getByLabel(label, { exact: true });
      for (const label of ['Смещение', 'Раздел', 'Дата', 'Ключ']) {
        await openMenu();
        await waitFor(`the box ${label} enabled`, () => box(label).isEnabled(), LIMIT);
        const from = seen.length;
        await box(label).uncheck();
        const cols = await stored(from);
        assert(cols.find((c) => c.name === { Смещение: 'offset', Раздел: 'partition', Дата: 'timestamp', Ключ: 'key' }[label]).isVisible === false, `stored: ${JSON.stringify(cols)}`);
      }
      assert((await table.locator('[role="columnheader"]').allInnerTexts()).filter((x) => x.trim()).join('|').startsWith('Значение'), 'hidden columns still show');
      assert(await box('Значение').isDisabled(), 'the last data column can be hidden');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-messages-columns.png') });
      await a11y(page, 'kafka-messages-columns');
      // Each switch's store is waited for, so that a late one is not taken for the reset's or the drag's below.
      for (const label of ['Смещение', 'Раздел', 'Дата', 'Ключ']) {
        await openMenu();
        await waitFor(`the box ${label} enabled`, () => box(label).isEnabled(), LIMIT);
        const from = seen.length;
        await box(label).check();
        const cols = await stored(from);
        assert(cols.find((c) => c.name === { Смещение: 'offset', Раздел: 'partition', Дата: 'timestamp', Ключ: 'key' }[label]).isVisible === true, `stored: ${JSON.stringify(cols)}`);
      }
      await waitFor('all columns back', async () => (await table.locator('[role="columnheader"][data-column]').count()) === 5, LIMIT);
      let from = seen.length;
      const width = await table.evaluate((el) => el.clientWidth);
      await menu.getByRole('button', { name: 'Сбросить ширину' }).click();
      const reset = await stored(from);
      const unit = (width - 100) / 100;
      assert(reset.every((c) => Number(c.width) === Math.round(unit * { offset: 5, partition: 5, timestamp: 20, key: 20, value: 50 }[c.name])), `reset ${width}: ${JSON.stringify(reset)}`);
      await menu.waitFor({ state: 'hidden', timeout: LIMIT });
      // A drag of the key column's edge: stored 500 ms after it ends.
      const handle = table.getByRole('separator', { name: 'Ширина колонки Ключ' });
      const keyWidth = Number(await handle.getAttribute('aria-valuenow'));
      const boxAt = await handle.boundingBox();
      from = seen.length;
      await page.mouse.move(boxAt.x + boxAt.width / 2, boxAt.y + boxAt.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(boxAt.x + boxAt.width / 2 + i * 12, boxAt.y + boxAt.height / 2);
      // A busy page may still be drawing the last moves: let go once the edge has followed the pointer.
      await waitFor('the key column to follow the drag', async () => Math.abs(Number(await handle.getAttribute('aria-valuenow')) - (keyWidth + 120)) <= 2, LIMIT);
      await page.mouse.up();
      const dragged = await stored(from);
      const newKey = Number(dragged.find((c) => c.name === 'key').width);
      assert(Math.abs(newKey - (keyWidth + 120)) <= 2, `dragged key ${keyWidth} → ${newKey}`);
      // Stored over the reset, whenever its store was answered: the other columns keep its widths.
      assert(dragged.filter((c) => c.name !== 'key').every((c) => Number(c.width) === Number(reset.find((r) => r.name === c.name).width)), `the drag's store after the reset ${JSON.stringify(reset)}: ${JSON.stringify(dragged)}`);
      assert(calls(seen, from, /^PUT \/core\/user\/settings$/).length === 1, `the drag stored ${calls(seen, from, /^PUT \/core\/user\/settings$/).length} times`);
      // Preview fields on the value column.
      await table.locator('[data-column="value"][role="columnheader"]').getByRole('button', { name: 'Предпросмотр' }).click();
      const dialog = page.locator('.zevu-mt-preview-dialog');
      await dialog.getByRole('button', { name: 'Добавить' }).click();
      await dialog.getByText('Json путь обязателен').waitFor({ timeout: LIMIT });
      await dialog.getByLabel('Поле').fill('Клиент');
      await dialog.getByLabel('Json путь').fill('customer.name');
      await dialog.getByRole('button', { name: 'Добавить' }).click();
      await dialog.getByLabel('Поле').fill('Товар');
      await dialog.getByLabel('Json путь').fill('items[0].sku');
      await dialog.getByRole('button', { name: 'Добавить' }).click();
      await dialog.getByText('Клиент : customer.name').waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-messages-preview.png') });
      await a11y(page, 'kafka-messages-preview');
      await dialog.getByRole('button', { name: 'Сохранить' }).click();
      const cell = table.locator('[data-mt-row]').first().locator('[data-column="value"]');
      // The first row's order n (whatever the earlier checks left in the address) has customer cn and item sn.
      const n = (await table.locator('[data-mt-row]').first().locator('[data-column="key"]').innerText()).replace('order-', '');
      await cell.locator('.zevu-mt-preview-line', { hasText: `Клиент: c${n}` }).waitFor({ timeout: LIMIT });
      await cell.locator('.zevu-mt-preview-line', { hasText: `Товар: s${n}` }).waitFor({ timeout: LIMIT });
      await table.getByRole('button', { name: 'Предпросмотр (2 selected)' }).waitFor({ timeout: LIMIT });
    });

    await run('by keyboard: a row expands from its button, the settings menu opens with Enter and closes with Escape, a resize handle takes the arrow keys', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
      const second = table.locator('[data-mt-row]').nth(1);
      const toggle = second.locator('.zevu-mt-toggle');
      await toggle.waitFor({ timeout: LIMIT });
      assert((await toggle.getAttribute('aria-label')) === 'Развернуть сообщение' && (await toggle.getAttribute('aria-expanded')) === 'false', 'the row button is not named');
      await toggle.focus();
      await page.keyboard.press('Enter');
      await table.locator('.zevu-kafka-detail').first().waitFor({ timeout: LIMIT });
      assert((await toggle.getAttribute('aria-label')) === 'Свернуть сообщение' && (await toggle.getAttribute('aria-expanded')) === 'true', 'the open row button does not say so');
      assert(await toggle.evaluate((el) => el === document.activeElement), 'the row button lost the focus');
      await page.keyboard.press('Space');
      await table.locator('.zevu-kafka-detail').waitFor({ state: 'detached', timeout: LIMIT });

      const settingsButton = table.getByRole('button', { name: 'Настройки колонок' });
      await settingsButton.focus();
      await page.keyboard.press('Enter');
      const menu = page.locator('.zevu-mt-settings');
      await menu.waitFor({ timeout: LIMIT });
      await a11y(page, 'kafka-messages-settings-menu');
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'hidden', timeout: LIMIT });
      assert(await settingsButton.evaluate((el) => el === document.activeElement), 'the focus did not come back to the settings button');

      const handle = table.getByRole('separator', { name: 'Ширина колонки Дата' });
      const w0 = Number(await handle.getAttribute('aria-valuenow'));
      const storedWidth = async (from) => {
        await waitFor('the stored width', () => calls(seen, from, /^PUT \/core\/user\/settings$/).length > 0, LIMIT);
        const body = JSON.parse(bodies.get(calls(seen, from, /^PUT \/core\/user\/settings$/).at(-1)));
        return Number(body.tableSettings[0].columns.find((c) => c.name === 'timestamp').width);
      };
      let from = seen.length;
      await handle.focus();
      await page.keyboard.press('ArrowRight');
      await waitFor('the wider column', async () => Number(await handle.getAttribute('aria-valuenow')) === w0 + 10, LIMIT);
      assert((await storedWidth(from)) === w0 + 10, `stored after ${w0} + 10`);
      // Presses in quick succession are stored once, with the last width;
      // Shift takes steps of 50. They are given within one task of the page
      // (each drawn before the next, in the microtasks between them), so
      // that a busy machine cannot space them out past the store's delay.
      from = seen.length;
      const widths = await handle.evaluate(async (el) => {
        const seenWidths = [];
        for (const [key, shiftKey] of [['ArrowRight', true], ['ArrowLeft', false], ['ArrowRight', false]]) {
          const before = el.getAttribute('aria-valuenow');
          el.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
          for (let i = 0; i < 100 && el.getAttribute('aria-valuenow') === before; i++) await Promise.resolve();
          seenWidths.push(Number(el.getAttribute('aria-valuenow')));
        }
        return seenWidths;
      });
      assert(JSON.stringify(widths) === JSON.stringify([w0 + 60, w0 + 50, w0 + 60]), `widths ${widths} from ${w0} + 10`);
      assert((await storedWidth(from)) === w0 + 60, `stored after ${w0} + 10 + 50 - 10 + 10`);
      assert(calls(seen, from, /^PUT \/core\/user\/settings$/).length === 1, 'three key presses stored more than once');
    });

    await run('"В реальном времени" chosen once: its empty table waits for new messages, and a topic opened anew shows its messages, not the live tail', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/messages`);
      const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
      await table.locator('[data-mt-row]').first().waitFor({ timeout: LIMIT });
      const order = page.locator('.zevu-kafka-order .ant-select');
      await waitFor('"В реальном времени" chosen', async () => {
        if (new URL(page.url()).searchParams.get('seekDirection') === 'TAILING') return true;
        await order.click();
        await page.locator('.zevu-kafka-directions:not(.ant-select-dropdown-hidden) .ant-select-item-option', { hasText: 'В реальном времени' }).click({ timeout: 5000 }).catch(() => {});
        return false;
      }, LIMIT);
      // Started, the tail reads from the topic's end: nothing yet, and the table says it waits.
      await page.getByRole('button', { name: 'Запустить' }).click();
      await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: LIMIT });
      await table.getByText('Ожидание новых сообщений').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-messages-live-waiting.png') });
      await page.locator('.zevu-kafka-live-stop').click();
      await page.locator('[data-screen="kafka-topic-messages"][data-live="idle"]').waitFor({ timeout: LIMIT });
      // Another topic, and this one again, open on their messages.
      for (const topic of ['big', 'orders']) {
        await page.goto(`${base(origin)}/all-topics/${topic}/messages`);
        await page.waitForURL((u) => u.searchParams.has('seekDirection'), { timeout: LIMIT });
        assert(new URL(page.url()).searchParams.get('seekDirection') !== 'TAILING', `${topic} opened live: ${page.url()}`);
        await table.locator('[data-mt-row]').first().waitFor({ timeout: LIMIT });
        assert((await page.locator('[data-screen="kafka-topic-messages"]').getAttribute('data-live')) === 'idle', `${topic} is live`);
        assert((await table.getByText('Данные сообщений недоступны').count()) === 0, `${topic} shows no messages`);
      }
    });

    await run('the live tail: started, records arrive, a serialiser change restarts it, a stop lets nothing more in; 100,000 records keep 500 rows, few of them drawn', async () => {
      const sent = [];
      // The page's live connections, each noted closed when its socket closes.
      const sockets = [];
      const onSocket = (ws) => {
        const socket = { closed: false };
        sockets.push(socket);
        ws.on('close', () => (socket.closed = true));
        ws.on('framesent', (f) => {
          const s = String(f.payload);
          const cut = s.indexOf('\n\n');
          if (cut > 0) sent.push({ command: s.slice(0, s.indexOf('\n')), head: s.slice(0, cut), body: s.slice(cut + 2).replace(/\0$/, ''), socket });
        });
      };
      page.on('websocket', onSocket);
      // A stop ends the connection that carried the live tail: once its
      // socket is closed, no record can reach the table through it.
      const liveClosed = () => {
        const live = sent.filter((x) => x.command === 'SEND' && x.head.includes('destination:/app/live/kafka')).at(-1)?.socket;
        return waitFor('the stopped live tail\'s connection to close', () => live && live.closed && sent.some((x) => x.socket === live && x.command === 'DISCONNECT'), LIMIT);
      };
      try {
        await page.goto(`${base(origin)}/all-topics/orders/messages?limit=20&page=1&seekDirection=TAILING&seekType=OFFSET&searchDepth=5000`);
        const screen = page.locator('[data-screen="kafka-topic-messages"]');
        const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
        await page.getByRole('button', { name: 'Запустить' }).click();
        await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: LIMIT });
        const starts = () => sent.filter((s) => s.command === 'SEND' && s.head.includes('destination:/app/live/kafka')).map((s) => JSON.parse(s.body));
        assert(starts().length === 1, `start objects: ${JSON.stringify(starts())}`);
        const first = starts()[0];
        assert(first.broker === CLUSTER && first.topicName === 'orders' && JSON.stringify(first.partitions) === '[]' && first.valueSerde === 'String', `start: ${JSON.stringify(first)}`);
        produce(bootstrap, 'orders', Array.from({ length: 5 }, (_, i) => `live-${i}|{"live":${i}}`));
        await table.locator('[data-mt-row]', { hasText: 'live-4' }).waitFor({ timeout: LIMIT });
        await screen.locator('.zevu-kafka-read-count', { hasText: '5 сообщений прочитано' }).waitFor({ timeout: LIMIT });
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-messages-live.png') });
        await a11y(page, 'kafka-messages-live');

        // A serialiser chosen in the filter while connected: stopped, started again with it.
        await page.locator('.zevu-kafka-filter-toggle').click();
        const filter = page.locator('[data-screen="kafka-message-filter"]');
        await pick(page, filter.locator('.ant-form-item', { hasText: 'Значение' }), 'zevu-kafka-value-serdes', 'Base64');
        await filter.getByRole('button', { name: 'Применить' }).click();
        await waitFor('the second start object', () => starts().length === 2, LIMIT);
        assert(starts()[1].valueSerde === 'Base64', `restart: ${JSON.stringify(starts()[1])}`);
        assert(sent.some((s) => s.command === 'DISCONNECT'), 'the first live tail was not disconnected before the second');
        await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: LIMIT });
        // (The serialisers name the backend's destination; it passes the records on as they are.)
        // The page is live once the backend reads from the topic's end: a record written after that arrives.
        produce(bootstrap, 'orders', ['restarted|hello']);
        await table.locator('[data-mt-row]', { hasText: 'restarted' }).waitFor({ timeout: LIMIT });
        assert((await table.locator('[data-mt-row]', { hasText: 'live-4' }).count()) === 0, 'the restart did not clear the table');

        // A stop: nothing more reaches the table.
        const watchTable = () =>
          page.evaluate(() => {
            const el = document.querySelector('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
            window.__mt = { last: performance.now(), maxRows: 0, maxDrawn: 0 };
            const note = () => {
              window.__mt.maxRows = Math.max(window.__mt.maxRows, Number(el.dataset.rows));
              window.__mt.maxDrawn = Math.max(window.__mt.maxDrawn, el.querySelectorAll('[data-mt-row]').length);
            };
            new MutationObserver(() => {
              window.__mt.last = performance.now();
              note();
            }).observe(el, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-rows'] });
            const stop = document.querySelector('.zevu-kafka-live-stop');
            stop?.addEventListener('click', () => (window.__mt.stopAt = performance.now()), { capture: true, once: true });
          });
        await watchTable();
        const before = sent.length;
        await page.getByRole('button', { name: 'Остановить' }).click();
        await page.locator('[data-screen="kafka-topic-messages"][data-live="idle"]').waitFor({ timeout: LIMIT });
        const idleQuiet = await page.evaluate(() => performance.now());
        await liveClosed();
        produce(bootstrap, 'orders', Array.from({ length: 20 }, (_, i) => `after-stop-${i}|x`));
        assert((await table.locator('[data-mt-row]', { hasText: 'after-stop' }).count()) === 0, 'records arrived after the stop');
        assert(sent.slice(before).some((s) => s.command === 'DISCONNECT'), 'the stop did not close the connection');
        // how long after the click the table last changed is the bench's figure; here: not once the page says it stopped
        const quiet = await page.evaluate(() => window.__mt.last);
        assert(Number.isFinite(quiet) && quiet <= idleQuiet, `the table changed ${quiet - idleQuiet} ms after the page showed the stop`);
        console.log(`     ${since('a quiet topic', quiet - (await page.evaluate(() => window.__mt.stopAt)))}`);

        // 100,000 records: the table keeps the last 500 and draws only those in view.
        await page.getByRole('button', { name: 'Запустить' }).click();
        await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: LIMIT });
        await watchTable();
        await page.evaluate(() => {
          window.__long = [];
          new PerformanceObserver((l) => window.__long.push(...l.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
        });
        const N = 100000;
        const t0 = Date.now();
        produce(bootstrap, 'orders', Array.from({ length: N }, (_, i) => `bulk-${i}|${i}`));
        const produced = Date.now() - t0;
        await screen.locator('.zevu-kafka-read-count', { hasText: `${N} сообщений прочитано` }).waitFor({ timeout: 240000 });
        const all = Date.now() - t0;
        assert((await table.locator('[data-mt-row]').first().innerText()).includes('bulk-'), 'the kept rows are not the newest');
        const mt = await page.evaluate(() => ({ ...window.__mt, long: window.__long }));
        assert(mt.maxRows <= 500 && Number(await table.getAttribute('data-rows')) === 500, `rows kept: max ${mt.maxRows}, now ${await table.getAttribute('data-rows')}`);
        assert(mt.maxDrawn <= 40, `rows drawn at most ${mt.maxDrawn}`);
        const longest = mt.long.length ? Math.max(...mt.long) : 0;
        console.log(`     100,000 records: produced in ${produced} ms, all received ${all} ms after the start of production; rows kept at most ${mt.maxRows}, drawn at most ${mt.maxDrawn}; ${mt.long.length} long tasks, the longest ${longest.toFixed(0)} ms`);
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-messages-live-100k.png') });

        // A stop while records stream in.
        await watchTable();
        const flood = spawn(KCAT, ['-b', bootstrap, '-P', '-t', 'orders', '-K', '|'], { stdio: ['pipe', 'ignore', 'ignore'] });
        // Taken now: kcat may be gone before the stop has been checked.
        const floodEnded = new Promise((r) => flood.on('close', r));
        const writer = (async () => {
          for (let i = 0; i < 200 && flood.stdin.writable; i++) {
            flood.stdin.write(Array.from({ length: 500 }, (_, j) => `flood-${i * 500 + j}|${j}\n`).join(''));
            await new Promise((r) => setTimeout(r, 20));
          }
          flood.stdin.end();
        })();
        await table.locator('[data-mt-row]', { hasText: 'flood-' }).first().waitFor({ timeout: LIMIT });
        // Stopped while the records stream in: once the table has changed again after the first of them.
        const firstFlood = await page.evaluate(() => window.__mt.last);
        await waitFor('more records streaming in', () => page.evaluate((t) => window.__mt.last > t, firstFlood), LIMIT);
        await page.getByRole('button', { name: 'Остановить' }).click();
        await page.locator('[data-screen="kafka-topic-messages"][data-live="idle"]').waitFor({ timeout: LIMIT });
        const idleBusy = await page.evaluate(() => performance.now());
        const rowsAtStop = await table.getAttribute('data-rows');
        const keyAtStop = await table.locator('[data-mt-row]').last().innerText();
        await writer;
        await floodEnded;
        await liveClosed();
        const busy = await page.evaluate(() => window.__mt.last);
        assert((await table.getAttribute('data-rows')) === rowsAtStop && (await table.locator('[data-mt-row]').last().innerText()) === keyAtStop, 'the table changed after the stop');
        assert(Number.isFinite(busy) && busy <= idleBusy, `the table changed ${busy - idleBusy} ms after the page showed the stop`);
        console.log(`     ${since('stopped while streaming', busy - (await page.evaluate(() => window.__mt.stopAt)))}`);
      } finally {
        page.off('websocket', onSocket);
      }
    });

    await run('consumer groups as the broker has them: a failed read and its retry, the list, search by id and state, "Очистить", sorting, an offset reset by offsets, a group page, the broker\'s refusal to delete a group with members, deletion back to the list; a topic\'s groups', async () => {
      // "group-orders": four partitions of ten records. "payments": two
      // members (kcat consumers that store and commit no offset) and its offsets at
      // 7, 10, 6, 10 (lag 3, 0, 4, 0); "audit": no member, at the end.
      await broker.createTopics([['group-orders', 4]]);
      for (const p of [0, 1, 2, 3]) broker.produce('group-orders', p, Array.from({ length: 10 }, (_, i) => `g${p}-${i}|${i}`));
      broker.setOffsets('payments', 'group-orders', { 0: 7, 1: 10, 2: 6, 3: 10 });
      broker.commitGroup('audit', 'group-orders', 10);
      const members = [0, 1].map(() => spawn(KCAT, ['-b', bootstrap, '-G', 'payments', '-X', 'enable.auto.commit=false', '-X', 'enable.auto.offset.store=false', '-q', 'group-orders'], { stdio: ['ignore', 'ignore', 'ignore'] }));
      try {
        await waitFor('payments to be Stable with two members', () => {
          const g = broker.groupState('payments');
          return g.state === 'Stable' && g.members === 2;
        }, LIMIT);
        const committed = broker.committed('payments', 'group-orders');
        assert([0, 1, 2, 3].map((p) => committed[p]?.lag).join() === '3,0,4,0', `kafka-consumer-groups: ${JSON.stringify(committed)}`);
        const listedGroups = broker.groups();
        assert(listedGroups.includes('payments') && listedGroups.includes('audit'), `the broker lists the groups ${listedGroups}`);

        const screen = page.locator('[data-screen="kafka-groups"]');
        const failure = screen.locator('.ant-alert', { hasText: 'Something went wrong' });
        const unfail = await failOnce(page, 'GET', /\/core\/kafka\/consumer-groups\/orders-kafka\/paged/);
        try {
          await page.goto(`${base(origin)}/consumer-groups`);
          await failure.waitFor({ timeout: LIMIT });
          await page.screenshot({ path: join(artefacts, 'kafka-groups-failed.png') });
          await toast(page, 'Something went wrong', { kind: 'error' });
        } finally {
          await unfail();
        }
        await failure.getByRole('button', { name: 'Повторить' }).click();
        const rows = screen.locator('.zevu-kafka-group-table tbody tr.ant-table-row');
        await waitFor(`the ${listedGroups.length} groups the broker lists`, async () => (await rows.count()) === listedGroups.length, LIMIT);
        const cells = await rows.filter({ hasText: 'payments' }).first().locator('td').allInnerTexts();
        assert(cells.slice(0, 6).join('|') === 'payments|2|1|7|1|STABLE', `row: ${cells}`);
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-groups.png') });
        await a11y(page, 'kafka-groups');
        await paneFitsWindows(page, 'kafka-groups');
        await placeholderWhole(page, screen.getByLabel('Поиск по идентификатору группы потребителей'), 'kafka-groups');

        await screen.getByLabel('Поиск по идентификатору группы потребителей').fill('pay');
        await pick(page, screen.locator('.ant-form-item', { has: page.getByLabel('Состояния') }), 'zevu-kafka-group-states', 'STABLE');
        await page.keyboard.press('Escape');
        let from = seen.length;
        await screen.getByRole('button', { name: 'Поиск', exact: true }).click();
        await page.waitForURL((u) => u.searchParams.get('q') === 'pay' && u.searchParams.get('states') === 'STABLE' && u.searchParams.get('page') === '1', { timeout: LIMIT });
        await waitFor('the search read', () => calls(seen, from, /consumer-groups\/orders-kafka\/paged.*search=pay/).some((u) => /states=STABLE/.test(u)), LIMIT);
        await waitFor('one group', async () => (await rows.count()) === 1, LIMIT);
        await screen.getByRole('button', { name: 'Очистить' }).click();
        await page.waitForURL((u) => !u.searchParams.has('q') && !u.searchParams.has('states'), { timeout: LIMIT });
        await waitFor('all groups again', async () => (await rows.count()) === listedGroups.length, LIMIT);
        assert((await screen.getByLabel('Поиск по идентификатору группы потребителей').inputValue()) === '', 'the search box kept its text');
        from = seen.length;
        await screen.locator('th', { hasText: 'Количество участников' }).click();
        await page.waitForURL((u) => u.searchParams.get('sortBy') === 'members' && u.searchParams.get('sortDirection') === 'asc', { timeout: LIMIT });
        await waitFor('the sorted read', () => calls(seen, from, /consumer-groups\/orders-kafka\/paged.*orderBy=MEMBERS/).some((u) => /sortOrder=ASC/.test(u)), LIMIT);
        await waitFor('payments, of the most members, last', async () => (await rows.last().locator('td').first().innerText()) === 'payments', LIMIT);

        // The row's menu closes on Escape with the focus on its button; an offset reset by offsets: every chosen partition needs its offset.
        const groupMenu = rows.filter({ hasText: 'audit' }).getByRole('button', { name: 'Действия с audit' });
        await rowMenuClosesOnEscape(page, groupMenu, 'Сбросить смещение');
        await groupMenu.click();
        await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Сбросить смещение' }).click();
        const dialog = page.locator('.zevu-kafka-reset-dialog');
        await dialog.getByText('Сбросить смещение группы audit').waitFor({ timeout: LIMIT });
        await pick(page, dialog.locator('.ant-form-item', { has: page.getByLabel('Тип сброса') }), 'zevu-kafka-reset-types', 'OFFSET');
        for (const p of [0, 2]) await pick(page, dialog.locator('.ant-form-item', { has: page.getByLabel('Разделы', { exact: true }) }), 'zevu-kafka-reset-partition-list', `Раздел #${p}`);
        await dialog.locator('.ant-modal-title').click();
        await dialog.getByLabel('Смещение раздела 0').waitFor({ timeout: LIMIT });
        from = seen.length;
        await dialog.getByRole('button', { name: 'Подтвердить' }).click();
        await waitFor('two offsets asked for', async () => (await dialog.getByText('Обязательное поле').count()) === 2, LIMIT);
        await dialog.getByLabel('Смещение раздела 0').fill('5');
        await dialog.getByLabel('Смещение раздела 2').fill('x');
        await dialog.getByText('Целое неотрицательное число').waitFor({ timeout: LIMIT });
        assert(calls(seen, from, /^POST .*\/offsets$/).length === 0, 'a refused reset was sent');
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-group-reset.png') });
        await a11y(page, 'kafka-group-reset');
        await dialog.getByLabel('Смещение раздела 2').fill('7');
        await dialog.getByRole('button', { name: 'Подтвердить' }).click();
        await toast(page, 'Смещения группы потребителей audit сброшены');
        const resets = calls(seen, from, /^POST \/core\/kafka\/consumer-groups\/orders-kafka\/audit\/offsets$/).map((k) => JSON.parse(bodies.get(k)));
        assert(JSON.stringify(resets) === JSON.stringify([{ topic: 'group-orders', resetType: 'OFFSET', partitions: [0, 2], partitionsOffsets: [{ partition: 0, offset: 5 }, { partition: 2, offset: 7 }] }]), `reset: ${JSON.stringify(resets)}`);
        await dialog.waitFor({ state: 'detached', timeout: LIMIT });
        const reset = broker.committed('audit', 'group-orders');
        assert([0, 1, 2, 3].map((p) => reset[p]?.current).join() === '5,10,7,10', `the broker's offsets of audit after the reset: ${JSON.stringify(reset)}`);

        // The group's page: its figures and topics, a topic expanding into its partitions and their members.
        await rows.filter({ hasText: 'payments' }).getByRole('link', { name: 'payments' }).click();
        const group = page.locator('[data-screen="kafka-group"]');
        await group.getByText('Группа потребителей payments').waitFor({ timeout: LIMIT });
        const topicRow = group.locator('tbody tr.ant-table-row', { hasText: 'group-orders' });
        await topicRow.waitFor({ timeout: LIMIT });
        assert((await topicRow.innerText()).includes('7'), `topic row: ${await topicRow.innerText()}`);
        await topicRow.locator('.ant-table-row-expand-icon').click();
        assert(committed[2].consumer && committed[2].consumer !== '-', `kafka-consumer-groups names no member of partition 2: ${JSON.stringify(committed[2])}`);
        await group.getByText(committed[2].consumer).first().waitFor({ timeout: LIMIT });
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-group.png') });
        await a11y(page, 'kafka-group');
        // A group with members: the broker refuses its deletion, and the page says so.
        await group.getByRole('button', { name: 'Удалить группу потребителей' }).click();
        await page.getByText('Вы уверены, что хотите удалить эту группу потребителей?').waitFor({ timeout: LIMIT });
        await page.locator('.ant-modal-confirm, .ant-modal').getByRole('button', { name: 'Подтвердить' }).last().click();
        const refusal = await toast(page, '', { kind: 'error' });
        console.log(`     the refused deletion: ${refusal}`);
        assert(refusal.includes('The group is not empty'), `the refusal does not give the broker's reason: ${refusal}`);
        assert(broker.groups().includes('payments'), 'the broker lost payments');

        await page.goto(`${base(origin)}/consumer-groups/audit`);
        await group.getByText('Группа потребителей audit').waitFor({ timeout: LIMIT });
        await group.getByRole('button', { name: 'Удалить группу потребителей' }).click();
        await page.getByText('Вы уверены, что хотите удалить эту группу потребителей?').waitFor({ timeout: LIMIT });
        await page.locator('.ant-modal-confirm, .ant-modal').getByRole('button', { name: 'Подтвердить' }).last().click();
        await toast(page, 'Группа потребителей audit удалена');
        await page.waitForURL((u) => u.pathname.endsWith('/consumer-groups'), { timeout: LIMIT });
        assert(!broker.groups().includes('audit'), 'the broker still lists audit');
        await waitFor('one group fewer', async () => (await rows.count()) === listedGroups.length - 1, LIMIT);

        // A topic's consumer groups: a failed read, then the broker's.
        const tab = page.locator('[data-screen="kafka-topic-groups"]');
        const unfailTab = await failOnce(page, 'GET', /\/core\/kafka\/consumer-groups\/orders-kafka\/topics\/group-orders$/);
        try {
          await page.goto(`${base(origin)}/all-topics/group-orders/consumer-groups`);
          await tab.locator('.ant-alert').waitFor({ timeout: LIMIT });
        } finally {
          await unfailTab();
        }
        await tab.getByRole('button', { name: 'Повторить' }).click();
        await tab.getByRole('link', { name: 'payments' }).waitFor({ timeout: LIMIT });
        assert((await tab.getByRole('link', { name: 'audit' }).count()) === 0, 'the deleted group is still listed for its topic');
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'kafka-topic-groups.png') });
        await a11y(page, 'kafka-topic-groups');
      } finally {
        for (const m of members) m.kill('SIGTERM');
      }
    });

    await run('the templates: a message row kept as a template, listed in the topic\'s "Шаблоны" tab; the send drawer into the topic', async () => {
      await page.goto(`${base(origin)}/all-topics/orders/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const table = page.locator('.zevu-mt[data-table-type="KAFKA_MESSAGE_TABLE"]');
      const toggle = table.locator('[data-mt-row]').first().locator('.zevu-mt-toggle');
      await toggle.waitFor({ timeout: LIMIT });
      await toggle.click();
      const detail = table.locator('.zevu-kafka-detail').first();
      await detail.waitFor({ timeout: LIMIT });
      await detail.getByRole('button', { name: /Добавить как шаблон/ }).click();
      const naming = page.locator('.ant-modal', { hasText: 'Наименование' });
      await naming.getByLabel('Наименование').fill('from-row');
      await settle(page);
      await a11y(page, 'kafka-template-name');
      await naming.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Шаблон успешно создан');
      await page.goto(`${base(origin)}/all-topics/orders/templates`);
      const tab = page.locator('.zevu-templates-tab[data-variant="kafka-topic"]');
      await tab.getByText('from-row').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-topic-templates.png') });
      await a11y(page, 'kafka-topic-templates');

      await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
      const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await drawer.locator('.zevu-send-title', { hasText: 'orders' }).waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'kafka-send-drawer.png') });
      await a11y(page, 'kafka-send-drawer');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    if (leftOut) console.log(`left out ${leftOut} checks (ZEVU_KAFKA_ONLY)`);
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
