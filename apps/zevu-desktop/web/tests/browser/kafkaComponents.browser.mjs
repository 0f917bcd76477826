// Browser test of the Kafka component pages (the Schema Registry's subjects,
// schemas and versions) in Debian's chromium against the built pages, the
// real backend, librdkafka's mock cluster (from the peer harness) and our
// Schema Registry fake. Nothing is skipped: without the backend, the peer
// starter or a server that comes up, the test fails with the reason. The
// environment is harness.mjs's; screenshots go to ZEVU_ARTEFACTS.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artefacts, assert, check, checkAccessibility, checkout, dist, finish, launchBrowser, LIMIT, startBackend, startPageServer, startPeers, waitFor } from './harness.mjs';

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
  }, 30000);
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

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: run npm run build first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend, sr] = await Promise.all([startPeers(['kafka-mock']), startBackend(), startSchemaRegistry()]);
  const bootstrap = peers['kafka-mock'].bootstrap;
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = (cluster = CLUSTER) => `${origin}/ui/brokers/kafka/${encodeURIComponent(cluster)}`;
  // Drawers slide in: wait until nothing moves before clicking inside.
  const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: LIMIT, polling: 'raf' });
  const toast = (text) => page.locator('.zevu-toast', { hasText: text }).first().waitFor({ timeout: LIMIT });
  const subjectRow = (name) => page.locator('.zevu-kafka-sr-table tbody tr', { has: page.locator('a', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

  try {
    await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
    await sr.call('POST', '/subjects/orders-value/versions', { schema: avro('Order') });
    await sr.call('POST', '/subjects/orders-value/versions', { schema: avro('Order', [{ name: 'id', type: 'int' }, { name: 'note', type: ['null', 'string'], default: null }]) });
    for (const [name, props] of [[CLUSTER, { schemaRegistryProperties: { url: sr.url, security: { type: 'NO_AUTH' }, forceDelete: false } }], [PLAIN, {}]]) {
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
      await page.goto(`${base()}/schema-registry`);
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
        await page.waitForFunction((want) => document.querySelector('#sr-generated')?.value === want, subject, { timeout: LIMIT });
        if (strategy === 'Topic Name') {
          await checkAccessibility(page, 'kafka-sr-create');
          await page.screenshot({ path: join(artefacts, 'kafka-sr-create.png') });
        }
        await create.click();
        await toast('Версия схемы была успешно создана');
        await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
        await subjectRow(subject).waitFor({ timeout: LIMIT });
        const stored = await sr.call('GET', `/subjects/${encodeURIComponent(subject)}/versions/latest`);
        assert((stored.schemaType ?? 'AVRO') === format, `${subject} stored as ${stored.schemaType}`);
      }
    });

    await run('a subject: overview, structure, versions; a check listing BACKWARD shows six tags, one green; a version deleted', async () => {
      await page.goto(`${base()}/schema-registry`);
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
      await page.waitForFunction(() => document.querySelectorAll('.zevu-kafka-sr-versions tbody tr.ant-table-row').length === 2, null, { timeout: LIMIT });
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
      await toast('Версия схемы была успешно удалена');
      const left = await sr.call('GET', '/subjects/orders-value/versions');
      assert(JSON.stringify(left) === '[2]', `versions left: ${JSON.stringify(left)}`);
      await page.waitForFunction(() => document.querySelectorAll('.zevu-kafka-sr-versions tbody tr.ant-table-row').length === 1, null, { timeout: LIMIT }).catch(async () => {
        throw new Error(`rows after the deletion: ${await rows.allInnerTexts()}`);
      });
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
