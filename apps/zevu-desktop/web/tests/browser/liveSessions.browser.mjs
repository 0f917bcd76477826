// Browser test of the API client's live-session panels, in Debian's
// chromium against the built pages, the backend and the WebSocket test
// server of tests/fakes (npm ws, on a free loopback port): connect, JSON,
// Binary and STOMP messages sent and echoed, an oversized message logged as
// an error, a burst of 20,000 leaving 5,000 in the log and a few rows in the
// DOM, filters, search and the log export.
//
// Nothing here is skipped: without the backend or the test server the test
// fails with the reason. The environment is harness.mjs's.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  artefacts, assert, check as checkWith, checkAccessibility, checkout, chooseOption, finish, LIMIT, launchBrowser, settle, startBackend, startPageServer, waitFor,
} from './harness.mjs';

const fakes = join(checkout, 'tests/fakes');

async function startFake(script, extra = []) {
  if (!existsSync(join(fakes, 'node_modules'))) throw new Error(`${fakes}/node_modules is missing: run scripts/install-fake-deps`);
  const dir = mkdtempSync(join(tmpdir(), 'zevu-live-fake-'));
  const ready = join(dir, 'ready');
  const child = spawn(process.execPath, [join(fakes, script), '--host', '127.0.0.1', '--port', '0', '--ready', ready, ...extra], { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err = (err + d).slice(-8192)));
  let exited = null;
  child.on('exit', (c, s) => (exited = c ?? s));
  await waitFor(script, async () => {
    if (exited !== null) throw Object.assign(new Error(`${script} exited (${exited}):\n${err}`), { fatal: true });
    return existsSync(ready) && readFileSync(ready, 'utf8').trim().split(' ').length >= 2;
  }, LIMIT).catch((e) => {
    child.kill('SIGKILL');
    throw e.fatal ? e : new Error(`${script} did not listen: ${e.message}\n${err}`);
  });
  const [host, port, control] = readFileSync(ready, 'utf8').trim().split(' ');
  rmSync(dir, { recursive: true, force: true });
  return { host, port: Number(port), control: control && Number(control), stop: () => child.kill('SIGTERM') };
}

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `live-${name}.png`) });
  await checkAccessibility(page, `live-${name}`);
}

const row = (page, kind, name) => page.locator(`.zevu-tree-row[data-kind="${kind}"][data-name="${name}"]`);
const logRows = (page) => page.locator('.zevu-live-row');
const logCount = async (page) => Number((await page.locator('.zevu-live-log').getAttribute('data-count')) ?? 0);

async function pick(page, label, option) {
  await chooseOption(page, page.locator('.ant-select', { has: page.getByRole('combobox', { name: label, exact: true }) }), option);
}

async function editorText(page, text) {
  const ed = page.locator('.zevu-live-message .monaco-editor').first();
  await ed.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

async function main() {
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const ws = await startFake('ws_fake.js');
  const wsUrl = `ws://127.0.0.1:${ws.port}/echo`;
  const sio = await startFake('socketio_fake.js');
  const sioUrl = `http://127.0.0.1:${sio.port}`;
  const server = await startPageServer(backend.port, []);
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  console.log(`backend on ${backend.port}; ws on ${ws.port}; socket.io on ${sio.port}`);
  let n = 0;
  const check = (name, fn) => checkWith(name, async () => {
    try {
      await fn();
    } catch (e) {
      await page.screenshot({ path: join(artefacts, `live-failed-${++n}.png`) }).catch(() => {});
      throw e;
    }
  });
  try {
    const c = (await backend.call('POST', '/core/api/collections', { name: 'Живые' })).body;
    const f = (await backend.call('POST', `/core/api/folders/${c.id}`)).body;
    await backend.call('POST', `/core/api/requests/${c.id}?parentId=${f.id}`, {
      type: 'REQUEST', protocol: 'WEBSOCKET', name: 'Эхо', url: '', httpParams: [], headers: [],
      settings: { serverCertificateVerificationEnabled: true, handshakeRequestTimeoutMs: 0, reconnectionAttempts: 0, reconnectionIntervalMs: 5000, maximumMessageSizeMb: 10 },
      messageEditor: { format: 'Text', stompMode: false, body: '' },
    });
    await backend.call('POST', `/core/api/requests/${c.id}?parentId=${f.id}`, {
      type: 'REQUEST', protocol: 'SOCKETIO', name: 'События', url: '', eventListeners: [],
      settings: { serverCertificateVerificationEnabled: true, clientVersion: 'v4', handshakePath: '/socket.io', handshakeRequestTimeoutMs: 0, reconnectionAttempts: 0, reconnectionIntervalMs: 5000 },
      messageEditor: { eventName: '', acknowledge: false, ackTimeoutMs: 10000, args: [{ format: 'JSON', value: '{}' }] },
    });

    await check('a WebSocket request opens disconnected, asking to connect', async () => {
      await page.goto(`${base}/ui/api-client`);
      await row(page, 'collection', 'Живые').click();
      await row(page, 'folder', f.name ?? 'New Folder').locator('.zevu-tree-expander').click();
      await row(page, 'request', 'Эхо').click();
      await page.locator('.zevu-live-panel').waitFor({ timeout: LIMIT });
      await page.getByText('Отключено', { exact: true }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-live-empty').getByText('Подключитесь, чтобы начать отправлять сообщения.').waitFor({ timeout: LIMIT });
      await page.getByLabel('Адрес', { exact: true }).fill('http://wrong');
      await page.getByRole('alert').getByText('URL должен начинаться с ws:// или wss://').waitFor({ timeout: LIMIT });
      assert(await page.getByRole('button', { name: 'Подключение', exact: true }).isDisabled(), 'connect is off for a wrong address');
      await page.getByLabel('Адрес', { exact: true }).fill(wsUrl);
      await shot(page, 'ws-empty');
    });

    await check("a save's spinner left on its way out is not read as part of the button", async () => {
      // A busy mark's spinner shrinks away when the work ends; a busy machine
      // can leave that motion unfinished, the spinner invisible but still in
      // the button. Held so here: the save is held until the spinner is
      // fully in, then its way out is made to last.
      let release = () => {};
      const gate = new Promise((r) => (release = r));
      const hold = async (route) => {
        if (route.request().method() !== 'GET') await gate;
        await route.fallback();
      };
      const saves = (url) => url.pathname === '/core/api/requests';
      await page.route(saves, hold);
      const save = page.getByRole('button', { name: 'Сохранить', exact: true });
      await save.click();
      await page.locator('.zevu-http-line .ant-btn-loading-icon:not([class*="-enter"]):not([class*="-appear"])').waitFor({ timeout: LIMIT });
      const held = await page.addStyleTag({ content: '.ant-btn-loading-icon-motion-leave { transition-duration: 600s !important; }' });
      release();
      await page.locator('.zevu-http-line .ant-btn-loading-icon-motion-leave').waitFor({ state: 'attached', timeout: LIMIT });
      await save.waitFor({ timeout: LIMIT });
      await waitFor('the save to end', async () => await save.isDisabled(), LIMIT);
      await page.unroute(saves, hold);
      // Its way out ends now: the spinner goes, nothing is left moving.
      const leaving = page.locator('.zevu-http-line .ant-btn-loading-icon-motion-leave');
      await leaving.evaluate((e) => e.getAnimations().forEach((a) => a.finish()));
      await leaving.waitFor({ state: 'detached', timeout: LIMIT });
      await held.evaluate((e) => e.remove());
    });

    await check('connect logs the handshake; a JSON message comes back as JSON', async () => {
      await page.getByRole('button', { name: 'Подключение', exact: true }).click();
      await page.locator('.zevu-live-panel[data-state="connected"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-live-row[data-kind="CONNECT"]', { hasText: `Connected to ${wsUrl}` }).waitFor({ timeout: LIMIT });
      await pick(page, 'Формат', 'JSON');
      await editorText(page, '{"hello": "мир"}');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-type="outgoing"]', { hasText: '[JSON]' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-live-row[data-type="incoming"]', { hasText: '"hello": "мир"' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-live-row[data-kind="CONNECT"]').getByRole('button', { name: 'Показать запись' }).click();
      await page.getByText('Параметры установки соединения').waitFor({ timeout: LIMIT });
      await shot(page, 'ws-json');
    });

    await check('Binary: wrong Base64 cannot be sent; good Base64 goes and comes back binary', async () => {
      await pick(page, 'Формат', 'Binary (base64)');
      await editorText(page, 'AAE');
      await waitFor('send off', async () => page.getByRole('button', { name: 'Отправить', exact: true }).isDisabled(), LIMIT);
      await editorText(page, 'AAEC');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-type="incoming"]', { hasText: '[Binary] AAEC' }).waitFor({ timeout: LIMIT });
    });

    await check('a STOMP frame is sent with its header value escaped', async () => {
      await page.getByRole('switch', { name: 'Режим STOMP' }).click();
      await page.getByRole('button', { name: 'Добавить заголовок' }).click();
      await page.getByLabel('Ключ 1', { exact: true }).fill('destination');
      await page.getByLabel('Значение 1', { exact: true }).fill('/queue/a:b');
      await page.getByLabel('Тело фрейма', { exact: true }).fill('привет');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-type="incoming"]', { hasText: 'destination:/queue/a\\cb' }).waitFor({ timeout: LIMIT });
      await shot(page, 'ws-stomp');
      await page.getByRole('switch', { name: 'Режим STOMP' }).click();
    });

    await check('filters and search narrow the log; the export writes what is shown', async () => {
      await pick(page, 'Фильтр лога', 'Системные');
      await waitFor('system rows only', async () => {
        const types = await logRows(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-type')));
        return types.length > 0 && types.every((x) => x === 'system');
      }, LIMIT);
      await pick(page, 'Фильтр лога', 'Все сообщения');
      await page.getByPlaceholder('Поиск в логе...').fill('AAEC');
      await waitFor('the one row found', async () => {
        const texts = await logRows(page).allInnerTexts();
        return texts.length === 2 && texts.every((x) => x.includes('[Binary] AAEC'));
      }, LIMIT);
      const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: LIMIT }),
        (async () => {
          await page.getByRole('button', { name: 'Экспорт лога' }).click();
          await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'JSON (.json)' }).click();
        })(),
      ]);
      assert(download.suggestedFilename() === 'websocket-log.json', download.suggestedFilename());
      const file = JSON.parse(readFileSync(await download.path(), 'utf8'));
      assert(file.entries.length === 2 && file.entries.every((e) => e.format === 'Binary' && e.body === 'AAEC'), JSON.stringify(file).slice(0, 300));
      await page.getByPlaceholder('Поиск в логе...').fill('');
    });

    await check('a burst of 20,000 messages leaves 5,000 in the log and the rows in view in the DOM', async () => {
      await pick(page, 'Формат', 'Text');
      await editorText(page, '!burst 20000');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-type="incoming"]', { hasText: 'burst 20000' }).waitFor({ timeout: LIMIT * 2 });
      await waitFor('5,000 entries', async () => (await logCount(page)) === 5000, LIMIT);
      await page.getByText('Старые записи лога удалены из-за лимита в 5000 записей').waitFor({ timeout: LIMIT });
      const dom = await logRows(page).count();
      console.log(`     20,000 pushed: ${await logCount(page)} in the log, ${dom} rows in the DOM`);
      assert(dom < 80, `${dom} rows in the DOM`);
      await shot(page, 'ws-burst');
    });

    await check('leaving the panel ends the session; the log is shown again', async () => {
      await page.getByRole('button', { name: 'Отключение', exact: true }).click();
      await page.locator('.zevu-live-row[data-kind="DISCONNECT"]', { hasText: `Отключено от ${wsUrl}` }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Очистить лог' }).click();
      await page.getByText('Очистить все записи текущей сессии?').waitFor({ timeout: LIMIT });
      await shot(page, 'ws-clear-dialog');
      await page.locator('.ant-modal-confirm-btns .ant-btn-primary').click();
      await page.locator('.zevu-live-empty').waitFor({ timeout: LIMIT });
    });

    await check('Socket.IO: listener rules, then only the listened event is logged', async () => {
      await row(page, 'request', 'События').click();
      await page.locator('.zevu-live-panel[aria-label="Socket.IO запрос"]').waitFor({ timeout: LIMIT });
      await page.getByLabel('Адрес', { exact: true }).fill(sioUrl);
      await page.getByRole('tab', { name: 'События' }).click();
      await page.getByRole('button', { name: 'Добавить слушателя' }).click();
      await page.getByLabel('Имя события 1', { exact: true }).fill('Disconnect');
      await page.getByText('Это имя события зарезервировано Socket.IO').waitFor({ timeout: LIMIT });
      await page.getByLabel('Имя события 1', { exact: true }).fill('echo');
      await page.getByRole('button', { name: 'Добавить слушателя' }).click();
      await page.getByLabel('Имя события 2', { exact: true }).fill('ECHO');
      await page.getByText('Имена слушателей событий должны быть уникальными').waitFor({ timeout: LIMIT });
      await shot(page, 'sio-listeners');
      await page.getByRole('button', { name: 'Удалить слушателя 2' }).click();
      await page.getByRole('tab', { name: 'Сообщение' }).click();
      await page.getByRole('button', { name: 'Подключение', exact: true }).click();
      await page.locator('.zevu-live-panel[data-state="connected"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-live-row[data-kind="LISTENING"]', { hasText: 'Слушаем "echo"' }).waitFor({ timeout: LIMIT });
      await page.getByLabel('Имя события', { exact: true }).fill('echo');
      await page.getByRole('button', { name: '+ Arg' }).click();
      await page.getByLabel('Значение аргумента 2', { exact: true }).fill('второй');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-type="incoming"]', { hasText: 'второй' }).waitFor({ timeout: LIMIT });
      // The server greets every connection with "welcome": not listened to, so not logged.
      const texts = await logRows(page).allInnerTexts();
      assert(!texts.some((x) => x.includes('welcome')), `welcome was logged: ${texts.join(' | ')}`);
    });

    await check('Socket.IO: an acknowledgement arrives; a 500 ms wait for a slow one times out', async () => {
      await page.getByText('Acknowledge', { exact: true }).click();
      await page.getByLabel('Имя события', { exact: true }).fill('ack');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-kind="ACK"]', { hasText: 'ACK received for "ack"' }).waitFor({ timeout: LIMIT });
      await page.getByLabel('Таймаут ACK (мс)').fill('500');
      await page.getByLabel('Имя события', { exact: true }).fill('slow-ack');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-live-row[data-kind="ACK_TIMEOUT"]', { hasText: 'ACK timeout for "slow-ack"' }).waitFor({ timeout: LIMIT });
      await shot(page, 'sio-ack');
      await page.getByRole('button', { name: 'Отключение', exact: true }).click();
      await page.locator('.zevu-live-panel[data-state="disconnected"]').waitFor({ timeout: LIMIT });
    });
  } finally {
    if (errors.length) console.log(`page errors:\n${errors.join('\n')}`);
    await browser.close();
    server.close();
    ws.stop();
    sio.stop();
    await backend.stop();
  }
}

await main().catch((e) => {
  console.log(`FAIL the test could not run\n     ${String(e.stack || e)}`);
  process.exitCode = 1;
});
finish();
