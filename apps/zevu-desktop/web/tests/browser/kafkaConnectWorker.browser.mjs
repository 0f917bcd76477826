// Browser test of the Kafka Connect pages against a real worker (Kafka
// Connect 4.3, distributed, on a real Kafka 4.3 broker, from the peer
// harness), as a user clicks: a FileStream source made in the wizard (one
// success toast, no error while the worker has not assigned it yet, listed
// without a retry, its configuration stored as sent and its lines in its
// topic); paused, stopped, its offsets reset and resumed from the list, each
// state shown as the worker then reports it without a reload; paused and
// resumed on its page; deleted from its page with one toast and no error.
// Every value is checked against the worker's own REST interface, the
// records with kcat. Nothing is skipped: without the backend, the peer
// starter or a server that comes up, the test fails with the reason.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artefacts, assert, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, notedToasts, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';

const CLUSTER = 'worker-kafka';
const SOURCE = 'org.apache.kafka.connect.file.FileStreamSourceConnector';
// A worker on a busy machine takes its time to start a connector.
const SLOW = 3 * LIMIT;
const ONLY = process.env.ZEVU_CONNECT_ONLY ? new RegExp(process.env.ZEVU_CONNECT_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['kafka-connect'], 4 * LIMIT), startBackend()]);
  const { url: worker, bootstrap } = peers['kafka-connect'];
  /** The worker's own answer: {status, body}. */
  const rest = async (method, path, body) => {
    const r = await fetch(worker + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    let parsed = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = text;
    }
    return { status: r.status, body: parsed };
  };
  const workerState = async (name) => {
    const r = await rest('GET', `/connectors/${name}/status`);
    return r.status === 200 ? r.body.connector.state : `${r.status}`;
  };
  const workerOffsets = async (name) => (await rest('GET', `/connectors/${name}/offsets`)).body?.offsets ?? null;
  const values = (topic) => {
    const r = spawnSync('kcat', ['-b', bootstrap, '-C', '-t', topic, '-o', 'beginning', '-e', '-q'], { encoding: 'utf8', timeout: LIMIT });
    return r.status === 0 ? r.stdout : '';
  };
  const files = mkdtempSync(join(tmpdir(), 'zevu-connect-files-'));
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const list = `${origin}/ui/brokers/kafka/${CLUSTER}/kafka-connect`;
  const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: LIMIT, polling: 100 });
  const connectorRow = (name) => page.locator('.zevu-kafka-connect-table tbody tr.ant-table-row', { has: page.locator('a', { hasText: new RegExp(`^${name}$`) }) });
  const menuItem = (text) => page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: new RegExp(`^${text}$`) });
  /** No error toast since the page was opened. */
  const noErrors = async (what) => {
    const failed = (await notedToasts(page)).filter((t) => t.kind === 'error');
    assert(failed.length === 0, `${what}: error toasts ${JSON.stringify(failed.map((t) => t.text))}`);
  };

  const NAME = `lines-${process.pid}`;
  const TOPIC = `lines-${process.pid}`;
  const input = join(files, 'in.txt');
  const LINES = 'first line\nsecond line\nthird line\n';
  writeFileSync(input, LINES);
  const config = { 'connector.class': SOURCE, 'tasks.max': '1', file: input, topic: TOPIC, 'value.converter': 'org.apache.kafka.connect.storage.StringConverter' };

  try {
    await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
    const added = await backend.call('POST', '/core/brokers/management', { type: 'KAFKA', name: CLUSTER, bootstrapServers: bootstrap, kafkaConnectProperties: { url: worker, security: { type: 'NO_AUTH' } } });
    assert(added.status === 200 && added.body.enabled === true, `the cluster was not registered: ${JSON.stringify(added)}`);

    await run('a FileStream source made in the wizard: one success toast, listed at once, stored as sent, its lines in its topic', async () => {
      await page.goto(list);
      await page.locator('.zevu-kafka-connect-table').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Новое соединение' }).click();
      const drawer = page.locator('.zevu-kafka-connect-create');
      await drawer.waitFor({ timeout: LIMIT });
      await settled();
      await drawer.getByRole('tab', { name: 'SOURCE' }).click();
      await drawer.getByLabel('Поиск по классу').fill('FileStream');
      await drawer.getByLabel(SOURCE).check();
      await drawer.getByRole('button', { name: 'Далее' }).click();
      await drawer.getByLabel('Имя коннектора').fill(NAME);
      await drawer.getByRole('tab', { name: 'JSON' }).click();
      const editor = drawer.locator('.monaco-editor').first();
      await editor.waitFor({ timeout: LIMIT });
      const editorHas = (text) => page.waitForFunction((want) => (document.querySelector('.zevu-kafka-connect-create .monaco-editor')?.textContent ?? '').replace(/\u00a0/g, ' ').includes(want), text, { timeout: LIMIT, polling: 100 });
      // The editor shows the configuration so far (the class) once it has loaded.
      await editorHas('FileStreamSourceConnector');
      await editor.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText(JSON.stringify(config));
      // What the editor closed by itself after the text, away.
      await page.keyboard.press('Shift+Control+End');
      await page.keyboard.press('Delete');
      await editorHas(TOPIC);
      await page.waitForFunction(() => /\}\s*$/.test((document.querySelector('.zevu-kafka-connect-create .monaco-editor .view-lines')?.textContent ?? '').replace(/\u00a0/g, ' ')) && !/"\}\s*"\}\s*$/.test(document.querySelector('.zevu-kafka-connect-create .monaco-editor .view-lines')?.textContent ?? ''), null, { timeout: LIMIT, polling: 100 });
      await page.screenshot({ path: join(artefacts, 'kafka-connect-worker-create.png') });
      await drawer.getByRole('button', { name: 'Создать' }).click();
      await toast(page, 'Соединение успешно создано');
      await drawer.waitFor({ state: 'hidden', timeout: SLOW });
      // In the list without a reload: the drawer closes once the worker lists it.
      await connectorRow(NAME).waitFor({ timeout: LIMIT });
      await noErrors('the connector made');
      const stored = await rest('GET', `/connectors/${NAME}/config`);
      const sorted = (o) => JSON.stringify(Object.entries(o ?? {}).sort(([a], [b]) => a.localeCompare(b)));
      assert(sorted(stored.body) === sorted({ ...config, name: NAME }), `the worker stores ${JSON.stringify(stored.body)}`);
      await waitFor('the worker runs the connector', async () => (await workerState(NAME)) === 'RUNNING', SLOW);
      await connectorRow(NAME).locator('[data-status="RUNNING"]').first().waitFor({ timeout: SLOW });
      const cells = await connectorRow(NAME).locator('td').allInnerTexts();
      assert(cells[0].trim() === 'SOURCE' && cells[2].trim() === SOURCE, `row: ${cells}`);
      await waitFor('the lines reach the topic', () => values(TOPIC) === LINES, SLOW);
      await page.screenshot({ path: join(artefacts, 'kafka-connect-worker-list.png') });
      await checkAccessibility(page, 'kafka-connect-worker-list');
    });

    await run('paused, stopped, offsets reset and resumed from the list: each state shown as the worker reports it, without a reload', async () => {
      await page.goto(list);
      const row = connectorRow(NAME);
      await row.waitFor({ timeout: LIMIT });
      const act = async (item) => {
        await row.getByRole('button', { name: `Действия с ${NAME}` }).click();
        await menuItem(item).click();
      };
      for (const [item, state] of [['Остановить', 'PAUSED'], ['Возобновить', 'RUNNING'], ['Остановить полностью', 'STOPPED']]) {
        await act(item);
        await toast(page, 'Состояние соединения успешно изменено');
        await row.locator(`[data-status="${state}"]`).first().waitFor({ timeout: SLOW });
        assert((await workerState(NAME)) === state, `${item}: the worker reports ${await workerState(NAME)}, the page ${state}`);
      }
      await page.screenshot({ path: join(artefacts, 'kafka-connect-worker-stopped.png') });
      // Stopped: the worker resets its offsets (it does so for a stopped connector only).
      await waitFor('the worker has offsets of the source', async () => (await workerOffsets(NAME))?.length > 0, SLOW);
      await act('Сбросить смещение');
      await toast(page, 'Смещение успешно сброшено');
      assert(JSON.stringify(await workerOffsets(NAME)) === '[]', `offsets after the reset: ${JSON.stringify(await workerOffsets(NAME))}`);
      await act('Возобновить');
      await toast(page, 'Состояние соединения успешно изменено');
      await row.locator('[data-status="RUNNING"]').first().waitFor({ timeout: SLOW });
      // From the start of its file again.
      await waitFor('the lines read again', () => values(TOPIC) === LINES + LINES, SLOW);
      await noErrors('the state changes');
    });

    await run('on its page: paused and resumed as the worker reports it, then deleted with one toast and no error', async () => {
      await page.goto(list);
      await connectorRow(NAME).click();
      const screen = page.locator('[data-screen="kafka-connect-connector"]');
      await screen.locator('h3', { hasText: NAME }).waitFor({ timeout: LIMIT });
      await screen.locator('.zevu-kafka-connect-tasks [data-status="RUNNING"]').first().waitFor({ timeout: SLOW });
      const act = async (item) => {
        await screen.getByRole('button', { name: 'Действия' }).click();
        await menuItem(item).click();
      };
      for (const [item, state] of [['Остановить', 'PAUSED'], ['Возобновить', 'RUNNING']]) {
        await act(item);
        await toast(page, 'Состояние соединения успешно изменено');
        await screen.locator(`[data-status="${state}"]`).first().waitFor({ timeout: SLOW });
        assert((await workerState(NAME)) === state, `${item}: the worker reports ${await workerState(NAME)}`);
      }
      await page.screenshot({ path: join(artefacts, 'kafka-connect-worker-connector.png') });
      await checkAccessibility(page, 'kafka-connect-worker-connector');
      await act('Удалить');
      const dialog = page.locator('.ant-modal', { hasText: `Вы уверены, что хотите удалить соединение ${NAME}?` });
      await dialog.waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'kafka-connect-worker-delete');
      await dialog.getByRole('button', { name: 'Да' }).click();
      await toast(page, 'Соединение успешно удалено');
      await page.waitForURL((u) => u.pathname.endsWith('/kafka-connect'), { timeout: LIMIT });
      await page.locator('.zevu-kafka-connect-table').waitFor({ timeout: LIMIT });
      await connectorRow(NAME).waitFor({ state: 'detached', timeout: LIMIT });
      assert((await rest('GET', `/connectors/${NAME}`)).status === 404, 'the worker still has the connector');
      await page.waitForLoadState('networkidle');
      const deleted = (await notedToasts(page)).filter((t) => t.text.includes('Соединение успешно удалено'));
      assert(deleted.length === 1, `delete toasts: ${JSON.stringify(deleted)}`);
      await noErrors('the connector deleted');
      await page.screenshot({ path: join(artefacts, 'kafka-connect-worker-deleted.png') });
    });

    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
    rmSync(files, { recursive: true, force: true });
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
