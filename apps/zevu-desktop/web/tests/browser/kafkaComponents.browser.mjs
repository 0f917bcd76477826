// Browser test of the Kafka component pages (the Schema Registry's subjects,
// schemas and versions; Kafka Connect's connectors; ksqlDB's streams,
// tables, queries, scripts and live query) in Debian's chromium against the
// built pages, the real backend, the Kafka 4.3 broker shared by the run's
// programs (the CTest fixture kafka_shared), our Kafka Connect and ksqlDB
// fakes (from the peer harness) and our Schema Registry fake. Nothing is skipped: without the backend, the peer starter or a
// server that comes up, the test fails with the reason. The environment is
// harness.mjs's; screenshots go to ZEVU_ARTEFACTS.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artefacts, assert, assertSoon, check, checkAccessibility, checkout, dist, finish, launchBrowser, LIMIT, startBackend, startPageServer, startedTogether, startPeers, toast, waitFor } from './harness.mjs';
import { openScreen } from './screens.mjs';

const CLUSTER = 'parts-kafka';
const PLAIN = 'plain-kafka';
const ONLY = process.env.ZEVU_COMPONENTS_ONLY ? new RegExp(process.env.ZEVU_COMPONENTS_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

/** Our Schema Registry fake (tests/fakes/kafka_companions_fake.py) on a free port. */
async function startSchemaRegistry() {
  const dir = mkdtempSync(join(tmpdir(), 'zevu-sr-'));
  const ready = join(dir, 'ready');
  const child = spawn('/usr/bin/python3', [join(checkout, 'tests/fakes/kafka_companions_fake.py'), '--kind', 'schema-registry', '--ready', ready], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  let exited = null;
  child.on('exit', (c) => (exited = c));
  await waitFor('the Schema Registry fake', () => {
    if (exited !== null) throw Object.assign(new Error(`the Schema Registry fake exited (${exited}): ${err}`), { fatal: true });
    return existsSync(ready);
  }, LIMIT);
  const [host, port] = readFileSync(ready, 'utf8').trim().split(/\s+/);
  const url = `http://${host}:${port}`;
  return {
    url,
    async call(method, path, body) {
      const r = await fetch(url + path, { method, headers: { 'Content-Type': 'application/vnd.schemaregistry.v1+json' }, body: body === undefined ? undefined : JSON.stringify(body) });
      if (!r.ok) throw new Error(`Schema Registry ${path}: ${r.status} ${await r.text()}`);
      return r.json();
    },
    stop() {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const avro = (name, fields = [{ name: 'id', type: 'int' }]) => JSON.stringify({ type: 'record', name, fields });

/** A call to one of the peer harness's companion fakes (its own interface, or its "/_fake/" control). */
async function fakeCall(url, method, path, body) {
  const r = await fetch(url + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${url}${path}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

const SINK = 'org.apache.kafka.connect.file.FileStreamSinkConnector';
const SOURCE = 'org.apache.kafka.connect.file.FileStreamSourceConnector';

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: run npm run build first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend, sr] = await startedTogether(startPeers(['kafka-shared', 'connect', 'ksqldb']), startBackend(), startSchemaRegistry());
  const bootstrap = peers['kafka-shared'].bootstrap;
  const connect = peers.connect.url;
  const ksqldb = peers.ksqldb.url;
  const ksql = (text) => fakeCall(ksqldb, 'POST', '/ksql', { ksql: text });
  const connectorState = async (name) => (await fakeCall(connect, 'GET', '/_fake/state')).connectors[name];
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = (cluster = CLUSTER) => `${origin}/ui/brokers/kafka/${encodeURIComponent(cluster)}`;
  // Drawers slide in: wait until nothing moves before clicking inside.
  const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: LIMIT, polling: 100 });
  const subjectRow = (name) => page.locator('.zevu-kafka-sr-table tbody tr', { has: page.locator('a', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

  try {
    await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
    await sr.call('POST', '/subjects/orders-value/versions', { schema: avro('Order') });
    await sr.call('POST', '/subjects/orders-value/versions', { schema: avro('Order', [{ name: 'id', type: 'int' }, { name: 'note', type: ['null', 'string'], default: null }]) });
    await fakeCall(connect, 'POST', '/connectors', { name: 'orders-sink', config: { 'connector.class': SINK, topics: 'orders', file: '/tmp/orders.txt', 'tasks.max': '2' } });
    await ksql("CREATE STREAM ORDERS (ID INT, NAME STRING) WITH (KAFKA_TOPIC='orders', VALUE_FORMAT='JSON'); CREATE STREAM BIG_ORDERS AS SELECT * FROM ORDERS; CREATE TABLE TOTALS (ID INT PRIMARY KEY, N INT) WITH (KAFKA_TOPIC='totals', VALUE_FORMAT='JSON');");
    const components = {
      schemaRegistryProperties: { url: sr.url, security: { type: 'NO_AUTH' }, forceDelete: false },
      kafkaConnectProperties: { url: connect, security: { type: 'NO_AUTH' } },
      ksqlDbProperties: { url: ksqldb, security: { type: 'NO_AUTH' } },
    };
    for (const [name, props] of [[CLUSTER, components], [PLAIN, {}]]) {
      const added = await backend.call('POST', '/core/brokers/management', { type: 'KAFKA', name, bootstrapServers: bootstrap, ...props });
      assert(added.status === 200 && added.body.enabled === true, `the cluster ${name} was not registered: ${JSON.stringify(added)}`);
    }

    await run('a cluster without a Schema Registry shows the placeholder with its name', async () => {
      await page.goto(`${base(PLAIN)}/schema-registry`);
      const missing = page.locator('[data-screen="kafka-component-missing"]');
      await missing.waitFor({ timeout: LIMIT });
      const text = await missing.innerText();
      assert(text.includes('Похоже, вы не подключили ни один кластер Schema Registry к своему брокеру') && text.includes(PLAIN), text);
      await checkAccessibility(page, 'kafka-sr-missing');
    });

    await run('the subjects list and a subject made by each naming strategy; "Custom" without a name keeps "Создать" off', async () => {
      await openScreen(page, `${base()}/schema-registry`);
      await subjectRow('orders-value').waitFor({ timeout: LIMIT });
      const cells = await subjectRow('orders-value').locator('td').allInnerTexts();
      assert(cells[0].trim() === 'AVRO' && cells[3].trim() === '2' && cells[4].trim() === '2', `row: ${cells}`);
      await page.screenshot({ path: join(artefacts, 'kafka-sr-subjects.png') });
      await checkAccessibility(page, 'kafka-sr-subjects');

      const CASES = [
        // strategy, format, topic, key?, custom name, schema, subject
        ['Topic Name', 'AVRO', 'payments', true, '', avro('Payment'), 'payments-key'],
        ['Topic + Record Name', 'AVRO', 'payments', false, '', avro('Refund'), 'payments-Refund'],
        ['Record Name', 'JSON', '', false, '', JSON.stringify({ title: 'Invoice', type: 'object', properties: { n: { type: 'integer' } } }), 'Invoice'],
        ['Record Name', 'PROTOBUF', '', false, '', 'syntax = "proto3";\nmessage Receipt {\n  int32 n = 1;\n}\n', 'Receipt'],
        ['Custom', 'AVRO', '', false, 'custom subject', avro('Whatever'), 'custom subject'],
      ];
      for (const [strategy, format, topic, key, custom, schema, subject] of CASES) {
        await page.locator('.zevu-kafka-sr-add').click();
        const drawer = page.locator('.zevu-kafka-sr-create');
        await drawer.waitFor({ timeout: LIMIT });
        await settled();
        const pick = async (id, value) => {
          await drawer.locator(`.ant-select:has(#${id})`).click();
          await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option', { hasText: new RegExp(`^${value.replace(/[+]/g, '\\+')}$`) }).click();
        };
        await pick('sr-format', format);
        await pick('sr-strategy', strategy);
        if (topic) await drawer.getByLabel('Топик').fill(topic);
        if (key) await drawer.getByText('Ключ', { exact: true }).click();
        await drawer.locator('.monaco-editor').click();
        await page.keyboard.insertText(schema);
        const create = drawer.getByRole('button', { name: 'Создать' });
        if (strategy === 'Custom') {
          assert(await create.isDisabled(), '"Создать" on with an empty custom name');
          await drawer.getByLabel('Наименование').fill(custom);
        }
        await page.waitForFunction((want) => document.querySelector('#sr-generated')?.value === want, subject, { timeout: LIMIT, polling: 100 });
        if (strategy === 'Topic Name') {
          await checkAccessibility(page, 'kafka-sr-create');
          await page.screenshot({ path: join(artefacts, 'kafka-sr-create.png') });
        }
        await create.click();
        await toast(page, 'Версия схемы была успешно создана');
        await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
        await subjectRow(subject).waitFor({ timeout: LIMIT });
        const stored = await sr.call('GET', `/subjects/${encodeURIComponent(subject)}/versions/latest`);
        assert((stored.schemaType ?? 'AVRO') === format, `${subject} stored as ${stored.schemaType}`);
      }
    });

    await run('a subject: overview, structure, versions; a check listing BACKWARD shows six tags, one green; a version deleted', async () => {
      await openScreen(page, `${base()}/schema-registry`);
      await subjectRow('orders-value').click();
      await page.locator('[data-screen="kafka-sr-overview"]').waitFor({ timeout: LIMIT });
      const facts = await page.locator('.zevu-kafka-sr-props').innerText();
      assert(/Текущая версия\s+2/.test(facts) && /Всего версий\s+2/.test(facts) && /Тип\s+AVRO/.test(facts), facts);
      await page.locator('[data-screen="kafka-sr-overview"] .monaco-editor', { hasText: '"note"' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-sr-subject.png') });
      await checkAccessibility(page, 'kafka-sr-subject');

      await page.getByRole('tab', { name: 'Структура' }).click();
      await page.locator('[data-screen="kafka-sr-structure"] .ant-select', { hasText: 'Версия 2 (текущая)' }).waitFor({ timeout: LIMIT });
      await page.locator('[data-screen="kafka-sr-structure"] tbody tr.ant-table-row').first().waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-sr-structure');

      await page.getByRole('tab', { name: 'Все версии' }).click();
      const rows = page.locator('.zevu-kafka-sr-versions tbody tr.ant-table-row');
      await page.waitForFunction(() => document.querySelectorAll('.zevu-kafka-sr-versions tbody tr.ant-table-row').length === 2, null, { timeout: LIMIT, polling: 100 });
      await page.locator('[data-screen="kafka-sr-versions"] .ant-spin-spinning').waitFor({ state: 'detached', timeout: LIMIT });
      await checkAccessibility(page, 'kafka-sr-versions');
      await page.screenshot({ path: join(artefacts, 'kafka-sr-versions.png') });

      // The compatibility check of a new schema against version 2: the backend's answer decides the tags.
      await rows.first().getByRole('button', { name: 'Обновить схему' }).click();
      const drawer = page.locator('.zevu-kafka-sr-update-drawer');
      await drawer.waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor').nth(1).click();
      await page.keyboard.insertText(avro('Order', [{ name: 'id', type: 'int' }, { name: 'note', type: ['null', 'string'], default: null }, { name: 'extra', type: ['null', 'int'], default: null }]));
      const checked = page.waitForResponse((r) => /\/compatibility$/.test(new URL(r.url()).pathname), { timeout: LIMIT });
      await page.route('**/compatibility', (r) => r.fulfill({ contentType: 'application/json', body: '["BACKWARD"]' }));
      await drawer.getByRole('button', { name: 'Совместимость' }).click();
      await checked;
      await drawer.locator('[data-screen="kafka-sr-compatibility"]').waitFor({ timeout: LIMIT });
      const tags = await drawer.locator('[data-screen="kafka-sr-compatibility"] .ant-tag').evaluateAll((els) => els.map((e) => [e.textContent, e.dataset.ok]));
      assert(tags.length === 6 && tags.filter(([, ok]) => ok === 'true').map(([m]) => m).join() === 'BACKWARD' && !tags.some(([m]) => m === 'NONE'), JSON.stringify(tags));
      await page.unroute('**/compatibility');
      await checkAccessibility(page, 'kafka-sr-update');
      await page.screenshot({ path: join(artefacts, 'kafka-sr-update.png') });
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });

      // Deleting version 1.
      const v1 = page.locator('.zevu-kafka-sr-versions tbody tr.ant-table-row', { has: page.locator('td:nth-child(3)', { hasText: /^1$/ }) });
      await v1.getByRole('button', { name: 'Удалить' }).click();
      await page.getByText('Вы уверены, что хотите удалить версию 1?').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Да', exact: true }).click();
      await toast(page, 'Версия схемы была успешно удалена');
      const left = await sr.call('GET', '/subjects/orders-value/versions');
      assert(JSON.stringify(left) === '[2]', `versions left: ${JSON.stringify(left)}`);
      await page.waitForFunction(() => document.querySelectorAll('.zevu-kafka-sr-versions tbody tr.ant-table-row').length === 1, null, { timeout: LIMIT, polling: 100 }).catch(async () => {
        throw new Error(`rows after the deletion: ${await rows.allInnerTexts()}`);
      });
    });

    await run('a cluster without Kafka Connect or ksqlDB shows their placeholders with its name', async () => {
      for (const [path, text, name] of [
        ['kafka-connect', 'Похоже, вы не подключили ни один кластер Kafka Connect к своему брокеру', 'kafka-connect-missing'],
        ['ksqldb', 'Похоже, вы не подключили ни один кластер KsqlDB к своему брокеру', 'kafka-ksql-missing'],
      ]) {
        await openScreen(page, `${base(PLAIN)}/${path}`);
        const missing = page.locator('[data-screen="kafka-component-missing"]');
        await missing.waitFor({ timeout: LIMIT });
        const shown = await missing.innerText();
        assert(shown.includes(text) && shown.includes(PLAIN), shown);
        await checkAccessibility(page, name);
      }
    });

    const connectorRow = (name) => page.locator('.zevu-kafka-connect-table tbody tr.ant-table-row', { has: page.locator('a', { hasText: new RegExp(`^${name}$`) }) });
    const menuItem = (text) => page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: new RegExp(`^${text}$`) });

    await run('Kafka Connect: the connector list, and a connector made by the wizard (bad JSON leaves the configuration as it was)', async () => {
      await openScreen(page, `${base()}/kafka-connect`);
      await connectorRow('orders-sink').waitFor({ timeout: LIMIT });
      const cells = await connectorRow('orders-sink').locator('td').allInnerTexts();
      assert(cells[0].trim() === 'SINK' && cells[2].trim() === SINK && cells[3].includes('orders') && cells[4].trim() === 'RUNNING' && cells[5].trim() === '2', `row: ${cells}`);
      await page.screenshot({ path: join(artefacts, 'kafka-connect-list.png') });
      await checkAccessibility(page, 'kafka-connect-list');

      await page.getByRole('button', { name: 'Новое соединение' }).click();
      const drawer = page.locator('.zevu-kafka-connect-create');
      await drawer.waitFor({ timeout: LIMIT });
      await settled();
      const plugins = drawer.locator('.zevu-kafka-connect-plugins .ant-radio-wrapper');
      await page.waitForFunction(() => document.querySelectorAll('.zevu-kafka-connect-create .zevu-kafka-connect-plugins .ant-radio-wrapper').length === 2, null, { timeout: LIMIT, polling: 100 });
      assert((await plugins.allInnerTexts()).join() === `${SOURCE},org.apache.kafka.connect.mirror.MirrorSourceConnector`, `SOURCE plugins: ${await plugins.allInnerTexts()}`);
      await checkAccessibility(page, 'kafka-connect-create-plugins');
      const next = drawer.getByRole('button', { name: 'Далее' });
      assert(await next.isDisabled(), '"Далее" on without a plugin');
      await drawer.getByRole('tab', { name: 'SINK' }).click();
      await page.waitForFunction((want) => [...document.querySelectorAll('.zevu-kafka-connect-create .zevu-kafka-connect-plugins .ant-radio-wrapper')].map((e) => e.textContent).join() === want, SINK, { timeout: LIMIT, polling: 100 });
      await drawer.getByRole('tab', { name: 'SOURCE' }).click();
      await drawer.getByLabel('Поиск по классу').fill('FILESTREAM');
      await page.waitForFunction((want) => [...document.querySelectorAll('.zevu-kafka-connect-create .zevu-kafka-connect-plugins .ant-radio-wrapper')].map((e) => e.textContent).join() === want, SOURCE, { timeout: LIMIT, polling: 100 });
      await drawer.getByLabel(SOURCE).check();
      await next.click();

      await drawer.getByLabel('Имя коннектора').fill('file-source');
      await assertSoon(async () => (await drawer.getByLabel('Класс', { exact: true }).inputValue()) === SOURCE, 'the class field');
      // The groups in the reverse order of the answer: the plugin's own field first, "Common" last.
      const groups = drawer.locator('.zevu-kafka-connect-groups .ant-radio-button-wrapper');
      await groups.first().waitFor({ timeout: LIMIT });
      const groupNames = await groups.allInnerTexts();
      assert(groupNames.at(-1) === 'Common' && groupNames.includes('Error Handling'), `groups: ${groupNames}`);
      await drawer.getByLabel('Topic', { exact: false }).first().fill('orders');
      await groups.filter({ hasText: 'Common' }).click();
      const tasks = drawer.getByLabel('Tasks max');
      assert((await tasks.getAttribute('placeholder')) === '1', 'the default as placeholder');
      assert(await drawer.getByLabel('Connector class').getAttribute('readonly') !== null, 'connector.class is read-only');
      await tasks.fill('1');
      await checkAccessibility(page, 'kafka-connect-create-form');
      await page.screenshot({ path: join(artefacts, 'kafka-connect-create.png') });

      await drawer.getByRole('tab', { name: 'JSON' }).click();
      const editor = drawer.locator('.monaco-editor').first();
      await editor.waitFor({ timeout: LIMIT });
      await page.waitForFunction(() => /"topic": "orders"/.test(document.querySelector('.zevu-kafka-connect-create .monaco-editor')?.textContent?.replace(/\u00a0/g, ' ') ?? ''), null, { timeout: LIMIT, polling: 100 });
      await editor.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText('{"connector.class": "nothing", "topic": ');
      await checkAccessibility(page, 'kafka-connect-create-json');
      await drawer.getByRole('tab', { name: 'FORM' }).click();
      await groups.filter({ hasText: 'Common' }).click();
      await assertSoon(async () => (await drawer.getByLabel('Tasks max').inputValue()) === '1', 'the form lost a value to unreadable JSON');
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await toast(page, 'Соединение успешно создано');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const made = await connectorState('file-source');
      assert(made && made.config['connector.class'] === SOURCE && made.config.topic === 'orders' && made.config['tasks.max'] === '1' && !Object.values(made.config).includes(''), `stored: ${JSON.stringify(made)}`);
      await connectorRow('file-source').waitFor({ timeout: LIMIT });
    });

    await run('Kafka Connect: a connector paused and resumed from the list, a task restarted on its page', async () => {
      await openScreen(page, `${base()}/kafka-connect`);
      const row = connectorRow('orders-sink');
      await row.waitFor({ timeout: LIMIT });
      await row.getByRole('button', { name: 'Действия с orders-sink' }).click();
      await menuItem('Остановить').waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-connect-menu');
      await menuItem('Остановить').click();
      await toast(page, 'Состояние соединения успешно изменено');
      await waitFor('the connector paused', async () => (await connectorState('orders-sink')).state === 'PAUSED', LIMIT);
      await row.locator('[data-status="PAUSED"]').first().waitFor({ timeout: LIMIT });
      // By keyboard: the menu opens with Enter and its entry is chosen with Enter.
      await row.getByRole('button', { name: 'Действия с orders-sink' }).focus();
      await page.keyboard.press('Enter');
      await menuItem('Возобновить').waitFor({ timeout: LIMIT });
      await menuItem('Возобновить').click();
      await waitFor('the connector resumed', async () => (await connectorState('orders-sink')).state === 'RUNNING', LIMIT);
      await row.locator('td [data-status="RUNNING"]').first().waitFor({ timeout: LIMIT });

      // A failed task, as a worker would report it.
      const c = await connectorState('orders-sink');
      c.tasks[1] = { ...c.tasks[1], state: 'FAILED', trace: 'org.apache.kafka.connect.errors.ConnectException: disk full' };
      await fakeCall(connect, 'POST', '/_fake/state', { connectors: { 'orders-sink': c } });
      await row.click();
      await page.locator('[data-screen="kafka-connect-connector"] h3', { hasText: 'orders-sink' }).waitFor({ timeout: LIMIT });
      const taskRows = page.locator('.zevu-kafka-connect-tasks tbody tr.ant-table-row');
      await page.locator('.zevu-kafka-connect-tasks [data-status="FAILED"]').waitFor({ timeout: LIMIT });
      assert((await taskRows.count()) === 2, `tasks: ${await taskRows.allInnerTexts()}`);
      await page.screenshot({ path: join(artefacts, 'kafka-connect-connector.png') });
      await checkAccessibility(page, 'kafka-connect-connector');
      await page.getByRole('button', { name: 'Перезапустить задачу 1' }).click();
      await toast(page, 'Задача соединения успешно перезапущена');
      await waitFor('the task restarted', async () => (await connectorState('orders-sink')).tasks[1].state === 'RUNNING', LIMIT);
      await page.locator('.zevu-kafka-connect-tasks [data-status="FAILED"]').waitFor({ state: 'detached', timeout: LIMIT });

      await page.getByRole('tab', { name: 'Конфигурация' }).click();
      await page.locator('[data-screen="kafka-connect-config-view"] .monaco-editor', { hasText: 'orders.txt' }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-connect-config');
      await page.getByRole('button', { name: 'Изменить соединение' }).click();
      const edit = page.locator('.zevu-kafka-connect-edit');
      await edit.waitFor({ timeout: LIMIT });
      await settled();
      await checkAccessibility(page, 'kafka-connect-edit');
      await page.screenshot({ path: join(artefacts, 'kafka-connect-edit.png') });
      await page.keyboard.press('Escape');
      await edit.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    const ksqlRow = (kind, name) => page.locator(`.zevu-kafka-ksql-${kind} tbody tr.ant-table-row`, { has: page.locator('a', { hasText: new RegExp(`^${name}$`) }) });

    await run('ksqlDB: streams, tables and queries; a query paused; a stream\'s details; the warnings dialog', async () => {
      // The list answer's warnings, added to the backend's real answer.
      await page.route('**/core/ksqldb/streams/*?*', async (r) => {
        const answer = await r.fetch();
        const body = await answer.json();
        await r.fulfill({ response: answer, json: { ...body, warnings: ['Stream BIG_ORDERS has 1 failed message'] } });
      });
      await openScreen(page, `${base()}/ksqldb`);
      await ksqlRow('streams', 'ORDERS').waitFor({ timeout: LIMIT });
      await ksqlRow('streams', 'BIG_ORDERS').waitFor({ timeout: LIMIT });
      const cells = await ksqlRow('streams', 'ORDERS').locator('td').allInnerTexts();
      assert(cells[1].trim() === 'orders' && cells[2].trim() === 'JSON', `row: ${cells}`);
      await page.getByText('Ответ содержит предупреждения: 1').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-ksql-streams.png') });
      await checkAccessibility(page, 'kafka-ksql-streams');
      await page.getByRole('button', { name: 'Показать' }).click();
      const dialog = page.locator('.zevu-kafka-ksql-warnings-dialog');
      await dialog.getByText('Stream BIG_ORDERS has 1 failed message').waitFor({ timeout: LIMIT });
      assert((await dialog.locator('.ant-modal-title').innerText()) === 'Ошибки', 'the dialog title');
      await checkAccessibility(page, 'kafka-ksql-warnings');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.unroute('**/core/ksqldb/streams/*?*');

      await page.getByRole('tab', { name: 'Таблицы' }).click();
      await ksqlRow('tables', 'TOTALS').waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-ksql-tables');

      await page.getByRole('tab', { name: 'Запросы' }).click();
      const query = page.locator('.zevu-kafka-ksql-queries tbody tr.ant-table-row', { hasText: 'CSAS_BIG_ORDERS' });
      await query.waitFor({ timeout: LIMIT });
      assert((await query.locator('[data-state]').innerText()) === 'Запущен', 'the running query');
      await checkAccessibility(page, 'kafka-ksql-queries');
      await page.screenshot({ path: join(artefacts, 'kafka-ksql-queries.png') });
      await query.getByRole('button', { name: /^Действия с CSAS_BIG_ORDERS/ }).click();
      await menuItem('Остановить').click();
      await toast(page, 'Запрос успешно остановлен');
      await query.locator('[data-state="PAUSED"]', { hasText: 'Остановлен' }).waitFor({ timeout: LIMIT });
      const queries = await fakeCall(ksqldb, 'GET', '/_fake/state');
      assert(Object.values(queries.queries).every((q) => q.state === 'PAUSED'), `queries: ${JSON.stringify(queries.queries)}`);

      await page.getByRole('tab', { name: 'Потоки' }).click();
      await ksqlRow('streams', 'ORDERS').click();
      await page.locator('[data-screen="kafka-ksql-streams-item"] [data-screen="kafka-ksql-overview"]').waitFor({ timeout: LIMIT });
      const overview = await page.locator('[data-screen="kafka-ksql-overview"]').innerText();
      assert(/Топик\s+orders/.test(overview) && /CSAS_BIG_ORDERS/.test(overview), overview);
      await page.screenshot({ path: join(artefacts, 'kafka-ksql-stream.png') });
      await checkAccessibility(page, 'kafka-ksql-stream');
      await page.getByRole('tab', { name: 'Данные' }).click();
      const fields = page.locator('[data-screen="kafka-ksql-fields"] tbody tr.ant-table-row');
      await page.waitForFunction(() => document.querySelectorAll('[data-screen="kafka-ksql-fields"] tbody tr.ant-table-row').length === 2, null, { timeout: LIMIT, polling: 100 });
      await page.getByLabel('Фильтр полей').fill('name');
      await page.waitForFunction(() => document.querySelectorAll('[data-screen="kafka-ksql-fields"] tbody tr.ant-table-row').length === 1, null, { timeout: LIMIT, polling: 100 });
      assert((await fields.first().innerText()).includes('STRING'), await fields.first().innerText());
      await checkAccessibility(page, 'kafka-ksql-stream-fields');
      await page.getByRole('tab', { name: 'Метрики' }).click();
      await page.locator('[data-screen="kafka-ksql-metrics"] tbody tr.ant-table-row').first().waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-ksql-stream-metrics');
    });

    await run('ksqlDB: a script with errors lists them and runs the rest', async () => {
      await openScreen(page, `${base()}/ksqldb`);
      await page.getByRole('button', { name: 'Запуск скрипта' }).click();
      const drawer = page.locator('.zevu-kafka-ksql-script');
      await drawer.waitFor({ timeout: LIMIT });
      await settled();
      await drawer.getByText('Вставьте KSQL-команды, разделенные символом “;”').waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor').click();
      await page.keyboard.insertText("CREATE STREAM PAYMENTS (ID INT) WITH (KAFKA_TOPIC='payments', VALUE_FORMAT='JSON');\nDROP STREAM ORDERS;\n");
      await drawer.getByRole('button', { name: 'Запустить' }).click();
      const errorsShown = drawer.locator('[data-screen="kafka-ksql-script-errors"]');
      await errorsShown.waitFor({ timeout: LIMIT });
      const text = await errorsShown.innerText();
      assert(text.startsWith('Ошибки:') && /Cannot drop ORDERS/.test(text), text);
      const state = await fakeCall(ksqldb, 'GET', '/_fake/state');
      assert('PAYMENTS' in state.sources && 'ORDERS' in state.sources, `sources: ${Object.keys(state.sources)}`);
      await page.screenshot({ path: join(artefacts, 'kafka-ksql-script.png') });
      await checkAccessibility(page, 'kafka-ksql-script');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await ksqlRow('streams', 'PAYMENTS').waitFor({ timeout: LIMIT });
    });

    await run('ksqlDB: a live query that the backend does not take up ends with a message', async () => {
      await openScreen(page, `${base()}/ksqldb`);
      await page.getByRole('button', { name: 'Запрос', exact: true }).click();
      const drawer = page.locator('.zevu-kafka-ksql-live');
      await drawer.waitFor({ timeout: LIMIT });
      await settled();
      await drawer.locator('.monaco-editor').click();
      await page.keyboard.insertText('SELECT * FROM ORDERS EMIT CHANGES;');
      await checkAccessibility(page, 'kafka-ksql-live');
      await drawer.getByRole('button', { name: 'Отправить запрос' }).click();
      await drawer.getByRole('button', { name: 'Остановить' }).waitFor({ timeout: LIMIT });
      const ended = drawer.locator('.zevu-kafka-ksql-live-error');
      await ended.waitFor({ timeout: LIMIT });
      const message = await ended.innerText();
      assert(message === 'Сервер не ответил за 10 с: живые запросы KsqlDB сейчас не поддерживаются. Запрос остановлен.', message);
      await drawer.getByRole('button', { name: 'Отправить запрос' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-ksql-live.png') });
      await checkAccessibility(page, 'kafka-ksql-live-ended');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await run('the subject list: a failed read shows the backend\'s text', async () => {
      await page.route('**/core/kafka/sr/*/subjects?*', (r) => r.fulfill({ status: 502, contentType: 'application/json', body: '{"code":"BAD_GATEWAY","error":"registry unreachable"}' }));
      await page.goto(`${base()}/schema-registry`);
      await page.locator('.zevu-load-failed', { hasText: 'registry unreachable' }).waitFor({ timeout: LIMIT });
      await page.unroute('**/core/kafka/sr/*/subjects?*');
    });
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
    sr.stop();
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
