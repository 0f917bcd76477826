// Browser test of the scenario steps' cards, forms and drawers, on the
// test-only page tests/pages/steps.html (each step of a stored scenario drawn
// by the steps' registry, saved through the backend's scenario operations),
// in Debian's chromium, against the backend from the build and the real
// servers of the peer harness: Kafka (the 4.3 broker shared by the run's
// programs, the CTest fixture kafka_shared), RabbitMQ, NATS
// with JetStream, Redis, Tarantool, the Jolokia fake for Artemis and
// PostgreSQL 15 for the SQL step. Every step is filled as a user fills it,
// the scenario saved, the stored properties read back from the backend, and
// the page drawn again from them.
// The environment is harness.mjs's; ZEVU_TEST_PAGES may name built test
// pages; kcat must be on PATH (it makes the Kafka topics).
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { sharedPrefix } from './kafkaTools.mjs';
import { buildTestPages } from './pages.mjs';

const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { artefacts, assert, assertSoon, check: harnessCheck, checkAccessibility, chooseOption, closeNotices, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor } = await import('./harness.mjs');

let failures = 0;
let shotPage = null;
function check(name, fn) {
  return harnessCheck(name, async () => {
    try {
      await fn();
    } catch (e) {
      failures += 1;
      await shotPage?.screenshot({ path: join(artefacts, `steps-failed-${failures}.png`) }).catch(() => {});
      // What the failed check left open must not stop the next ones.
      for (const close of await shotPage?.locator('.ant-modal-wrap .ant-btn:has-text("Отмена"), .ant-drawer-open .ant-drawer-close').all() ?? []) await close.click({ timeout: 5000 }).catch(() => {});
      throw e;
    }
  });
}

const PEERS = ['kafka-shared', 'rabbitmq', 'nats', 'redis', 'tarantool', 'jolokia', 'postgres'];

// ---- the servers' side -----------------------------------------------------

function kcat(args) {
  const r = spawnSync('kcat', args, { encoding: 'utf8', timeout: 300000 });
  if (r.error) throw new Error(`kcat: ${r.error.message} (kcat must be on PATH)`);
  if (r.status !== 0) throw new Error(`kcat ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** One command to Redis over its protocol (after AUTH); resolves with the answer's first line. */
function redis(peer, ...command) {
  const encode = (args) => `*${args.length}\r\n${args.map((a) => `$${Buffer.byteLength(String(a))}\r\n${a}\r\n`).join('')}`;
  return new Promise((res, rej) => {
    const socket = net.connect(Number(peer.port), peer.host);
    let buf = '';
    socket.on('data', (d) => {
      buf += d;
      const lines = buf.split('\r\n').filter(Boolean);
      if (lines.length >= 2) {
        socket.end();
        if (lines[1].startsWith('-')) rej(new Error(lines[1]));
        else res(lines[1]);
      }
    });
    socket.on('error', rej);
    socket.write(encode(['AUTH', peer.password]) + encode(command));
  });
}

async function call(backend, method, path, body, ok = [200, 201, 204]) {
  const r = await backend.call(method, path, body);
  if (!ok.includes(r.status)) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

// This run's topics on the shared broker.
const PREFIX = sharedPrefix('steps');
const ORDERS = `${PREFIX}orders`;
const KAFKA_TOPICS = [ORDERS, ...Array.from({ length: 12 }, (_, i) => `${PREFIX}topic-${String(i).padStart(2, '0')}`)];

/** The brokers, destinations, templates, collection, connection and scenarios the steps choose among. */
async function prepare(backend, peers) {
  const register = (b) => call(backend, 'POST', '/core/brokers/management', b);
  await register({ type: 'KAFKA', name: 'k1', bootstrapServers: peers['kafka-shared'].bootstrap });
  const rabbit = {
    type: 'RABBITMQ', host: peers.rabbitmq.host, port: Number(peers.rabbitmq.port), vhost: '/', managementPluginUrl: peers.rabbitmq.management,
    username: peers.rabbitmq.user, password: peers.rabbitmq.password,
  };
  await register({ ...rabbit, name: 'r1' });
  await register({ type: 'NATS', name: 'n1', url: peers.nats.url });
  await register({ type: 'REDIS', name: 'rd1', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
  await register({ type: 'REDIS', name: 'rd-off', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
  await register({ type: 'ARTEMIS', name: 'a1', url: peers.jolokia.url, username: peers.jolokia.user, password: peers.jolokia.password });
  await register({ type: 'TARANTOOL', name: 't1', url: `${peers.tarantool.host}:${peers.tarantool.port}`, username: peers.tarantool.user, password: peers.tarantool.password });
  // The broker makes a topic when a client asks for it.
  for (const topic of KAFKA_TOPICS) kcat(['-b', peers['kafka-shared'].bootstrap, '-L', '-t', topic]);
  for (const q of ['jobs', 'other']) await call(backend, 'POST', `/core/rabbitmq/queues/r1/${q}`, { type: 'CLASSIC', durable: true });
  await call(backend, 'POST', '/core/nats/streams/n1', { name: 'events', config: { subjects: ['events.a'] } });
  await redis(peers.redis, 'XGROUP', 'CREATE', 'stream_orders', 'g1', '$', 'MKSTREAM');
  await redis(peers.redis, 'XGROUP', 'CREATE', 'stream_orders', 'g2', '$');
  await redis(peers.redis, 'XGROUP', 'CREATE', 'stream_audit', 'ga', '$', 'MKSTREAM');
  for (const a of ['orders', 'audit']) {
    await call(backend, 'POST', `/core/artemis/addresses/a1/${a}`, ['ANYCAST']);
    await call(backend, 'POST', `/core/artemis/queues/a1/${a}/${a}.q?routingType=ANYCAST&durable=true`);
  }
  await call(backend, 'POST', '/core/tarantool/t1/spaces/tuples_space', { engine: 'memtx', ifNotExists: true });
  await waitFor('the backend listing the Kafka topics', async () => {
    const r = await call(backend, 'GET', `/core/topics/k1?page=1&perPage=50&search=${PREFIX}`);
    return KAFKA_TOPICS.every((n) => (r.topics ?? []).some((t) => t.name === n));
  }, LIMIT);
  // Templates: the templated queues the listener and the send step offer; rd-off's then goes inactive.
  const template = (broker, queue, type, name, body, parent) =>
    call(backend, 'POST', `/core/templates/${broker}/${queue}?brokerType=${type}&templateName=${encodeURIComponent(name)}${parent ? `&parent=${parent}` : ''}`, body);
  const base = await template('k1', ORDERS, 'KAFKA', 'base', { type: 'KAFKA', key: 'k', content: '{"n": 1}', headers: {} });
  await template('r1', 'jobs', 'RABBITMQ', 'job', { type: 'RABBITMQ', payload: 'p', headers: {}, properties: {} });
  await template('rd-off', 'g1', 'REDIS', 'off', { type: 'REDIS', payload: 'p', headers: {} }, 'stream_orders');
  const off = (await call(backend, 'GET', '/core/brokers/management?perPage=50')).brokers.find((b) => b.name === 'rd-off');
  await call(backend, 'PUT', `/core/brokers/management/disable/${off.id}`);
  // A collection with one shared HTTP request.
  const collection = await call(backend, 'POST', '/core/api/collections', { name: 'c1' });
  const shared = await call(backend, 'POST', `/core/api/requests/${collection.id}`, {
    type: 'REQUEST', protocol: 'HTTP', name: 'shared', method: 'GET', url: 'http://127.0.0.1:9/shared', headers: [], httpParams: [], params: [],
    body: { type: 'NONE' }, authorization: { type: 'NO_AUTH' },
  });
  const pg = peers.postgres;
  const credential = await call(backend, 'POST', '/core/credentials/db', {
    name: 'pg', properties: { url: `jdbc:postgresql://${pg.host}:${pg.port}/${pg.database}`, login: pg.user, password: pg.password },
  });
  const sub = await call(backend, 'POST', '/core/scenarios/sub-one');
  return { base, collection, shared, credential, sub };
}

// The scenario under test: a step of each kind as a fresh drop leaves it,
// a read of all messages per family, and a listener on the disabled broker.
const node = (uuid, type, name, properties, x) => ({ uuid, type, name, iterations: 1, position: { x, y: 0 }, properties: { type, hasErrorEvent: false, ...properties }, sourceRefs: [], targetRefs: [] });
const selector = () => ({ brokerName: null, brokerType: null });
const FAMILIES = ['KAFKA', 'RABBITMQ', 'ARTEMIS', 'REDIS', 'NATS', 'TARANTOOL'];
function schema() {
  return {
    nodes: [
      node('pause', 'TIMER', 'Пауза', { duration: null }, 0),
      node('listen', 'READ_MESSAGE', 'Слушатель', { headerRegex: null, bindingRules: null, queueSelector: selector() }, 1),
      node('listen-off', 'READ_MESSAGE', 'Выключенный', {
        headerRegex: '"MESSAGE_ID"', bindingRules: '{}', queueSelector: { brokerName: 'rd-off', brokerType: 'REDIS', streamName: 'stream_orders', groupName: 'g1' },
      }, 2),
      ...FAMILIES.map((f, i) => node(`all-${f.toLowerCase()}`, 'READ_ALL_MESSAGES', `Все ${f}`, { queueSelector: selector(), messageFilter: null, resultProperty: null, bindingRules: [] }, 3 + i)),
      node('send', 'SEND_MESSAGE', 'Отправка сообщения', { templateHeaderId: null }, 10),
      node('sql', 'SEND_SQL', 'SQL', { connectionCredentialsId: null, sql: '', bindingRules: [], resultProperty: null }, 11),
      node('script', 'SCRIPT', 'Скрипт', { script: null }, 12),
      node('rest', 'REST', 'REST', { collectionId: null, requestId: null, bindingRules: null, headersBindingRules: [] }, 13),
      node('subsc', 'SUB_SCENARIO', 'Подсценарий', { scenarioId: null, inputVariables: null, outputVariables: null }, 14),
    ],
    edges: [],
    boundaryEvents: [],
    errors: [],
  };
}

// ---- page helpers ----------------------------------------------------------

const card = (page, uuid) => page.locator(`section[data-node="${uuid}"]`);
const drawer = (page, cls) => page.locator(`.ant-drawer-open .${cls} .ant-drawer-content, .ant-drawer-open.${cls} .ant-drawer-content`).first();

async function closeToasts(page) {
  await closeNotices(page);
  await page.locator('.ant-notification-notice').first().waitFor({ state: 'detached', timeout: LIMIT }).catch(() => {});
}

async function shot(page, name, target) {
  await settle(page);
  await (target ?? page).screenshot({ path: join(artefacts, `${name}.png`) });
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Opens the select found by its label inside `scope`, optionally types a search, and chooses the option `label`. */
async function pick(page, scope, fieldLabel, label, search) {
  const input = scope.getByRole('combobox', { name: fieldLabel, exact: true });
  await chooseOption(page, input, new RegExp(`^\\s*${escape(label)}\\s*(СЦН)?\\s*$`), { search });
}

/** The text the select found by its label shows. */
const shown = (scope, fieldLabel) =>
  scope.getByRole('combobox', { name: fieldLabel, exact: true }).locator('xpath=ancestor::div[contains(concat(" ", @class, " "), " ant-select ")][1]').locator('.ant-select-selection-item').innerText();

/** Runs `fn({ ed, monaco }, arg)` on the code editor named `label` inside `scope`. */
async function onEditor(page, scope, label, fn, arg) {
  const h = await page.evaluateHandle(
    async ([scope, label]) => {
      const monaco = await window.__monaco();
      const ed = monaco.editor.getEditors().find((e) => e.getOption(monaco.editor.EditorOption.ariaLabel) === label && e.getDomNode()?.closest(scope));
      if (!ed) throw new Error(`no editor "${label}" in ${scope}`);
      return { ed, monaco };
    },
    [scope, label],
  );
  try {
    return await h.evaluate(fn, arg);
  } finally {
    await h.dispose();
  }
}
const editorIn = async (page, scope, label) => {
  await page.locator(`${scope} .monaco-editor`).first().waitFor({ timeout: LIMIT });
  await waitFor(`the editor "${label}"`, () => onEditor(page, scope, label, () => true).then(() => true, () => false), LIMIT);
};
const setText = async (page, scope, label, text) => {
  await editorIn(page, scope, label);
  await onEditor(page, scope, label, ({ ed }, text) => ed.setValue(text), text);
};

/** Opens the drawer by its link in the card, checks it, keeps its screenshot; answers the drawer. */
async function openDrawer(page, box, button, cls, name) {
  await box.getByRole('button', { name: button, exact: true }).click();
  const d = drawer(page, cls);
  await d.waitFor({ timeout: LIMIT });
  await settle(page);
  await checkAccessibility(page, name);
  await shot(page, name);
  return d;
}

async function save(page) {
  const before = await page.evaluate(() => window.__steps.saved);
  await page.locator('#save-scenario').click();
  await waitFor('the scenario saved', () => page.evaluate((n) => window.__steps.saved > n, before), LIMIT);
}

// ---- the run ---------------------------------------------------------------

mkdirSync(artefacts, { recursive: true });
let backend = null;
let peers = null;
let server = null;
let browser = null;
try {
  // what did start is stopped below even when the other failed to
  const started = await Promise.allSettled([startBackend(), startPeers(PEERS)]);
  [backend, peers] = started.map((s) => s.value ?? null);
  const refused = started.find((s) => s.status === 'rejected');
  if (refused) throw refused.reason;
  const seen = [];
  const bodies = new Map();
  server = await startPageServer(backend.port, seen, undefined, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const made = await prepare(backend, peers);
  const scenario = await call(backend, 'POST', '/core/scenarios/steps-under-test');
  await call(backend, 'PUT', '/core/scenarios?force=true', { id: scenario.id, name: scenario.name, startVariables: [], schema: schema() });
  const stored = async () => {
    const s = await call(backend, 'GET', `/core/scenarios/${scenario.id}`);
    const all = [];
    const walk = (list) => list?.forEach((n) => (all.push(n), walk(n.children)));
    walk(s.schema?.nodes);
    return new Map(all.map((n) => [n.uuid, n]));
  };

  browser = await launchBrowser();
  const page = await browser.context.newPage();
  shotPage = page;
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && console.log(`page: ${m.text()}`));
  const open = async () => {
    await page.goto(`${origin}/tests/pages/steps.html?scenario=${scenario.id}`);
    await card(page, 'pause').waitFor({ timeout: LIMIT });
    await page.locator('.zevu-task-card').nth(13).waitFor({ timeout: LIMIT });
  };
  await open();

  await check('the cards show every kind with its checks before anything is filled', async () => {
    assert((await page.locator('.zevu-task-card').count()) === 14, 'fourteen task cards');
    await card(page, 'pause').locator('.zevu-task-errors', { hasText: 'Длительность обязательна' }).waitFor({ timeout: LIMIT });
    const listen = await card(page, 'listen').locator('.zevu-task-errors li').allInnerTexts();
    assert(JSON.stringify(listen) === JSON.stringify(['Брокер обязателен', 'Тип брокера обязателен', 'Правило поиска обязательно']), `listener's checks: ${listen}`);
    await card(page, 'sql').locator('.zevu-task-errors', { hasText: 'SQL-запрос обязателен' }).waitFor({ timeout: LIMIT });
    await checkAccessibility(page, 'steps-cards');
    await shot(page, 'steps-cards');
  });

  await check('an unavailable broker makes the listener read-only: warning, disabled choices, drawers open without saving', async () => {
    const box = card(page, 'listen-off');
    await box.getByRole('img', { name: 'Брокер выключен или недоступен' }).waitFor({ timeout: LIMIT });
    await box.getByRole('img', { name: 'Брокер выключен или недоступен' }).hover();
    await page.locator('.ant-tooltip:visible', { hasText: 'Брокер выключен или недоступен' }).waitFor({ timeout: LIMIT });
    assert(await box.locator('.ant-select-disabled').count() >= 2, 'the broker, stream and group choices are disabled');
    assert((await shown(box, 'Выберите брокера')) === 'rd-off', 'the stored broker is still shown');
    await shot(page, 'steps-unavailable', box);
    const d = await openDrawer(page, box, 'Редактировать правило поиска', 'zevu-step-drawer-rule', 'steps-drawer-readonly');
    assert((await d.getByRole('button', { name: 'Сохранить' }).count()) === 0, 'a read-only drawer has no "Сохранить"');
    await d.getByRole('button', { name: 'Закрыть' }).last().click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
  });

  await check('pause: the duration is upper-cased while typed and written when left; the name and description rules', async () => {
    const box = card(page, 'pause');
    const input = box.getByLabel('Длительность');
    await input.click();
    await input.pressSequentially('pt1m5s');
    assert((await input.inputValue()) === 'PT1M5S', `upper-cased: ${await input.inputValue()}`);
    await input.press('ArrowLeft');
    await input.pressSequentially('0');
    assert((await input.inputValue()) === 'PT1M50S', `the cursor kept its place: ${await input.inputValue()}`);
    const name = box.getByLabel('Название шага');
    await name.fill('   ');
    await name.press('Tab');
    await waitFor('a blank name back to the default', async () => (await name.inputValue()) === 'Пауза', LIMIT);
    const description = box.getByLabel('Описание шага');
    await description.fill('ждём');
    await description.press('Tab');
    await description.fill('  ');
    await description.press('Tab');
    await waitFor('a blank description gives back the last one', async () => (await description.inputValue()) === 'ждём', LIMIT);
    assert((await box.getByRole('button', { name: 'Настройки шага' }).count()) === 0, 'a pause has no back side');
    await shot(page, 'steps-kind-timer', box);
  });

  await check('listener: broker among the templated queues, RabbitMQ queue from the server, the two text drawers', async () => {
    const box = card(page, 'listen');
    const rule = box.getByRole('button', { name: 'Редактировать правило поиска' });
    assert(await rule.isDisabled(), 'the drawers wait for a whole destination');
    await box.getByRole('combobox', { name: 'Выберите брокера', exact: true }).click();
    // The list may be drawn again as its read ends: read it until it holds both.
    let brokers = [];
    await waitFor('the brokers of the templated queues', async () => {
      brokers = await page.locator('.ant-select-dropdown:visible .ant-select-item-option').allInnerTexts();
      return brokers.length >= 2;
    }, LIMIT).catch(() => {});
    assert(JSON.stringify(brokers) === JSON.stringify(['k1', 'r1']), `the brokers of the active templated queues, sorted: ${brokers}`);
    await page.keyboard.press('Escape');
    await pick(page, box, 'Выберите брокера', 'r1');
    await pick(page, box, 'Выберите очередь', 'jobs');
    await waitFor('the drawers open once the queue is chosen', () => rule.isEnabled(), LIMIT);
    let d = await openDrawer(page, box, 'Редактировать правило поиска', 'zevu-step-drawer-rule', 'steps-drawer-search-rule');
    await d.getByRole('button', { name: /Справка/ }).click();
    await page.locator('.ant-popover:visible', { hasText: 'MESSAGE_ID' }).waitFor({ timeout: LIMIT });
    await checkAccessibility(page, 'steps-drawer-search-rule-help');
    await shot(page, 'steps-drawer-search-rule-help');
    await page.keyboard.press('Escape');
    await setText(page, '.zevu-step-drawer-rule', 'Редактировать правило поиска', '"MESSAGE_ID":\\s*"1"');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    d = await openDrawer(page, box, 'Редактировать связи', 'zevu-step-drawer-bindings', 'steps-drawer-bindings');
    await setText(page, '.zevu-step-drawer-bindings', 'Редактировать связи', '{"order": {"id": "%{var1}"}}');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await box.locator('.zevu-step-link-text', { hasText: '%{var1}' }).waitFor({ timeout: LIMIT });
    await waitFor('the listener passes its checks', async () => (await box.locator('.zevu-task-errors').count()) === 0, LIMIT);
    await shot(page, 'steps-kind-read-message', box);
  });

  await check('read all, per family: the destination lists come from each server, a new address or stream clears what was below it', async () => {
    const choose = {
      // The shared broker's topics fill many pages: searched for.
      KAFKA: [['Выберите топик', ORDERS, ORDERS]],
      RABBITMQ: [['Выберите очередь', 'other']],
      ARTEMIS: [['Выберите адрес', 'audit'], ['Выберите очередь', 'audit.q']],
      REDIS: [['Выберите поток', 'stream_orders'], ['Выберите группу', 'g2']],
      NATS: [['Выберите поток', 'events']],
      TARANTOOL: [['Выберите пространство', 'tuples_space']],
    };
    const broker = { KAFKA: 'k1', RABBITMQ: 'r1', ARTEMIS: 'a1', REDIS: 'rd1', NATS: 'n1', TARANTOOL: 't1' };
    for (const f of FAMILIES) {
      const box = card(page, `all-${f.toLowerCase()}`);
      await pick(page, box, 'Выберите брокера', broker[f]);
      for (const [label, value, search] of choose[f]) await pick(page, box, label, value, search);
    }
    // Artemis: another address clears the queue; Redis: another stream clears the group.
    const artemis = card(page, 'all-artemis');
    await pick(page, artemis, 'Выберите адрес', 'orders');
    await waitFor('the Artemis queue cleared', async () => (await artemis.getByRole('combobox', { name: 'Выберите очередь', exact: true }).locator('xpath=ancestor::div[contains(@class, "ant-select ")][1]').locator('.ant-select-selection-item').count()) === 0, LIMIT);
    await pick(page, artemis, 'Выберите очередь', 'orders.q');
    const redisBox = card(page, 'all-redis');
    await pick(page, redisBox, 'Выберите поток', 'stream_audit');
    await waitFor('the Redis group cleared', async () => (await redisBox.getByRole('combobox', { name: 'Выберите группу', exact: true }).locator('xpath=ancestor::div[contains(@class, "ant-select ")][1]').locator('.ant-select-selection-item').count()) === 0, LIMIT);
    await pick(page, redisBox, 'Выберите группу', 'ga');
    for (const f of FAMILIES) await shot(page, `steps-kind-read-all-${f.toLowerCase()}`, card(page, `all-${f.toLowerCase()}`));
  });

  await check('a destination list is searched on the server and read ten at a time as it scrolls', async () => {
    const box = card(page, 'all-kafka');
    const input = box.getByRole('combobox', { name: 'Выберите топик', exact: true });
    const select = input.locator('xpath=ancestor::div[contains(concat(" ", @class, " "), " ant-select ")][1]');
    const from = seen.length;
    await select.click();
    // This select's own list: a list picked from just before may still be
    // on screen in its closing motion.
    const controls = await input.getAttribute('aria-controls', { timeout: LIMIT });
    const list = page.locator('.ant-select-dropdown', { has: page.locator(`[id="${controls}"]`) });
    await list.locator('.ant-select-item-option').nth(9).waitFor({ timeout: LIMIT });
    // The list opens scrolled to the stored topic: where other programs'
    // topics on the shared server sort before it, that scroll alone may reach
    // the list's end and ask the next page. So the list holds ten topics for
    // each page asked so far (and the stored one), never the whole server.
    // The pages are those of the unsearched list, which the last check may
    // have read further already when it looked for the stored topic.
    const asks = () => seen.filter((s) => /GET \/core\/topics\/k1\?/.test(s) && !/search=[^&]/.test(s));
    const pageOf = (s) => Number(/[?&]page=(\d+)/.exec(s)?.[1] ?? 0);
    assert(asks().length > 0 && asks().every((s) => /perPage=10(&|$)/.test(s)), `the topics are asked ten at a time: ${asks()}`);
    const pages = Math.max(...asks().map(pageOf));
    const shown = await list.locator('.ant-select-item-option').count();
    assert(shown <= 10 * pages + 1, `ten topics a page (and the stored one): ${shown} shown after ${pages} page(s)`);
    // Scrolled to its end, the list asks the next page, unless the pages
    // read so far are all the server has.
    const { pageCount } = await call(backend, 'GET', '/core/topics/k1?page=1&perPage=10');
    await list.locator('.rc-virtual-list-holder').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    if (pages < pageCount) {
      await waitFor(`page ${pages + 1} of ${pageCount} asked`, () => asks().some((s) => pageOf(s) > pages && /perPage=10(&|$)/.test(s)), LIMIT);
    }
    await input.fill(`${PREFIX}topic-1`);
    await waitFor('the search asked of the server', () => seen.slice(from).some((s) => new RegExp(`GET /core/topics/k1\\?.*search=${PREFIX}topic-1`).test(s)), LIMIT);
    await list.locator('.ant-select-item-option', { hasText: `${PREFIX}topic-11` }).waitFor({ timeout: LIMIT });
    const texts = await list.locator('.ant-select-item-option').allInnerTexts();
    assert(texts.includes(ORDERS), `the stored value stays offered: ${texts}`);
    await checkAccessibility(page, 'steps-select-open');
    await shot(page, 'steps-select-open');
    await page.keyboard.press('Escape');
  });

  await check('read all: "Фильтр и результат" shows the family\'s fields, refuses bad partitions and writes them sorted', async () => {
    const box = card(page, 'all-kafka');
    const d = await openDrawer(page, box, 'Фильтр и результат', 'zevu-step-drawer-filter', 'steps-drawer-filter-kafka');
    for (const label of ['Разделы', 'Направление чтения', 'Offset от', 'Offset до']) await d.getByLabel(label, { exact: true }).waitFor({ timeout: LIMIT });
    assert((await d.getByLabel('Порядок сортировки', { exact: true }).count()) === 0, 'Kafka has no sort order');
    const partitions = d.getByLabel('Разделы', { exact: true });
    await partitions.fill('1;2');
    await d.getByText('Укажите номера разделов числами через запятую, например 0,1,2').waitFor({ timeout: LIMIT });
    await partitions.fill('3, 1, 3');
    await d.getByLabel('Контекстная переменная для записи результатов').fill('rows');
    await d.getByRole('button', { name: 'Добавить правило' }).click();
    await d.getByLabel('Включено 1').check();
    await d.getByText('Обязательное поле').first().waitFor({ timeout: LIMIT });
    assert(await d.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'an enabled rule without texts stops the save');
    await d.getByLabel('JSON-путь 1').fill('payload.status');
    await d.getByLabel('Имя свойства 1').fill('statuses');
    await shot(page, 'steps-drawer-filter-kafka-filled');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await box.locator('.zevu-step-link-text', { hasText: 'rows' }).waitFor({ timeout: LIMIT });
    // RabbitMQ's filter has other fields.
    const rd = await openDrawer(page, card(page, 'all-rabbitmq'), 'Фильтр и результат', 'zevu-step-drawer-filter', 'steps-drawer-filter-rabbitmq');
    await rd.getByLabel('Порядок сортировки', { exact: true }).waitFor({ timeout: LIMIT });
    assert((await rd.getByLabel('Разделы', { exact: true }).count()) === 0, 'RabbitMQ has no partitions');
    await rd.getByLabel('Контекстная переменная для записи результатов').fill('jobs');
    await rd.getByRole('button', { name: 'Сохранить' }).click();
    await rd.waitFor({ state: 'hidden', timeout: LIMIT });
  });

  await check('send: broker, queue and template; "Скопировать как новый" makes an internal template the step points to', async () => {
    const box = card(page, 'send');
    await pick(page, box, 'Выберите брокера', 'k1');
    await pick(page, box, 'Выберите очередь', ORDERS);
    await pick(page, box, 'Выберите шаблон', 'base');
    const d = await openDrawer(page, box, 'Редактировать шаблон', 'zevu-step-drawer-template', 'steps-drawer-template');
    await d.getByText('Редактировать шаблон: base').waitFor({ timeout: LIMIT });
    await setText(page, '.zevu-step-drawer-template', 'Значение', '{"n": 2}');
    await d.getByLabel('Имя шаблона').fill('base copy');
    await d.getByRole('button', { name: 'Скопировать как новый' }).click();
    await toast(page, 'Шаблон успешно скопирован');
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await waitFor('the step on the copy', async () => /^base copy\s*СЦН$/.test((await shown(box, 'Выберите шаблон')).trim()), LIMIT);
    const original = await call(backend, 'GET', `/core/templates/${made.base.id}`);
    assert(original.template.content === '{"n": 1}', `the original template is unchanged: ${JSON.stringify(original.template)}`);
    await closeToasts(page);
    await shot(page, 'steps-kind-send-message', box);
  });

  await check('SQL: "SELECT 1" on PostgreSQL fills the mapping; cleared, the mapping tab warns; anything else asks before it runs', async () => {
    const box = card(page, 'sql');
    await pick(page, box, 'Выберите соединение', 'pg');
    const d = await openDrawer(page, box, 'Редактировать запрос', 'zevu-step-drawer-sql', 'steps-drawer-sql');
    await setText(page, '.zevu-step-drawer-sql', 'SQL запрос', 'DELETE FROM nothing_here');
    const before = seen.filter((s) => s.startsWith('POST /core/sql')).length;
    await d.getByRole('button', { name: 'Запуск скрипта' }).click();
    const question = page.locator('.zevu-confirm');
    await question.getByText('Запрос не является выборкой (SELECT)', { exact: false }).waitFor({ timeout: LIMIT });
    await checkAccessibility(page, 'steps-sql-question');
    await shot(page, 'steps-sql-question');
    await question.getByRole('button', { name: 'Отмена' }).click();
    await question.waitFor({ state: 'hidden', timeout: LIMIT });
    assert(seen.filter((s) => s.startsWith('POST /core/sql')).length === before, 'a refused trial sends nothing');
    await setText(page, '.zevu-step-drawer-sql', 'SQL запрос', 'SELECT 1');
    await d.getByRole('button', { name: 'Запуск скрипта' }).click();
    await toast(page, 'Скрипт успешно запущен');
    assert(/POST \/core\/sql\?.*page=1/.test(seen.filter((s) => s.startsWith('POST /core/sql')).at(-1)) && /perPage=20/.test(seen.at(-1) ?? ''), 'the trial asks page 1 of 20');
    await d.locator('.zevu-step-sql-result .ant-table-cell', { hasText: /^1$/ }).first().waitFor({ timeout: LIMIT });
    await shot(page, 'steps-drawer-sql-result');
    await d.getByRole('tab', { name: /Маппинг/ }).click();
    await d.getByLabel('Наименование столбца 1').waitFor({ timeout: LIMIT });
    assert((await d.getByLabel('Наименование столбца 1').inputValue()) !== '', 'the mapping holds the result\'s column');
    assert((await d.getByRole('img', { name: 'Таблица маппинга пустая' }).count()) === 0, 'no warning while the mapping has rows');
    await d.getByRole('button', { name: 'Очистить маппинг' }).click();
    await d.getByRole('img', { name: 'Таблица маппинга пустая' }).waitFor({ timeout: LIMIT });
    await checkAccessibility(page, 'steps-drawer-sql-mapping');
    await shot(page, 'steps-drawer-sql-mapping');
    // Once more, and this time the column is bound and saved.
    await d.getByRole('tab', { name: /Скрипт/ }).click();
    await d.getByRole('button', { name: 'Запуск скрипта' }).click();
    await d.getByRole('tab', { name: /Маппинг/ }).click();
    await d.getByLabel('Наименование параметра 1').fill('one');
    await d.getByLabel('Включено 1').check();
    await d.getByLabel('Контекстная переменная для записи результатов').fill('result');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await box.locator('.zevu-step-link-text', { hasText: 'SELECT 1' }).waitFor({ timeout: LIMIT });
    await closeToasts(page);
    await shot(page, 'steps-kind-sql', box);
  });

  await check('SQL editor: "sel" offers SELECT with its help and the snippets with the prefix select', async () => {
    const box = card(page, 'sql');
    const d = await openDrawer(page, box, 'Редактировать запрос', 'zevu-step-drawer-sql', 'steps-drawer-sql-again');
    await setText(page, '.zevu-step-drawer-sql', 'SQL запрос', '');
    await onEditor(page, '.zevu-step-drawer-sql', 'SQL запрос', ({ ed }) => ed.focus());
    await page.keyboard.type('sel');
    await page.keyboard.press('Control+Space');
    const widget = page.locator('.zevu-step-drawer-sql .suggest-widget.visible, .suggest-widget.visible').first();
    await widget.waitFor({ timeout: LIMIT });
    await waitFor('SELECT and the snippets offered', async () => {
      const labels = await widget.locator('.monaco-list-row .label-name').allInnerTexts();
      return labels[0] === 'SELECT' && ['SELECT ... FROM ...', 'SELECT ... FROM ... JOIN ...', 'SELECT ... GROUP BY ...'].every((l) => labels.includes(l));
    }, LIMIT);
    await shot(page, 'steps-sql-completion');
    await page.keyboard.press('Escape');
    await d.getByRole('button', { name: 'Сбросить' }).click();
    await d.locator('.ant-drawer-close').click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
  });

  await check('script: the text drawer with its help; the back side writes repetitions, time-out and error handling', async () => {
    const box = card(page, 'script');
    const d = await openDrawer(page, box, 'Редактировать скрипт', 'zevu-step-drawer-script', 'steps-drawer-script');
    await setText(page, '.zevu-step-drawer-script', 'Скрипт', 'execution.setVariable("total", %{count});');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await box.getByRole('button', { name: 'Настройки шага' }).click();
    const iterations = box.getByLabel('Количество повторений');
    await iterations.fill('3');
    await iterations.press('Tab');
    await box.getByText('Тайм-аут', { exact: true }).click();
    const timeout = box.getByLabel('Тайм-аут', { exact: true }).and(box.locator('input[type=text], input:not([type])'));
    await timeout.fill('pt10s');
    await assertSoon(async () => (await timeout.inputValue()) === 'PT10S', 'the time-out is upper-cased');
    await timeout.press('Tab');
    await box.getByText('Обработка ошибок').click();
    await checkAccessibility(page, 'steps-card-back');
    await shot(page, 'steps-card-back', box);
    await box.getByRole('button', { name: 'Вернуться к форме шага' }).click();
    await shot(page, 'steps-kind-script', box);
  });

  await check('REST: bindings, and editing the shared request makes an internal copy the step switches to', async () => {
    const box = card(page, 'rest');
    await pick(page, box, 'Выберите коллекцию', 'c1');
    await pick(page, box, 'Выберите запрос', 'shared');
    let d = await openDrawer(page, box, 'Редактировать связи', 'zevu-step-drawer-rest-bindings', 'steps-drawer-rest-bindings');
    await setText(page, '.zevu-step-drawer-rest-bindings', 'Маппинг тела', '{"data.author": "%{var1}"}');
    await d.getByRole('tab', { name: 'Маппинг заголовков' }).click();
    await d.getByRole('button', { name: 'Добавить строку' }).click();
    await d.getByLabel('Включено 1').check();
    await d.getByLabel('Ключ 1').fill('X-Id');
    await d.getByLabel('Переменная сценария 1').fill('xid');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    d = await openDrawer(page, box, 'Редактировать запрос', 'zevu-step-drawer-request', 'steps-drawer-request');
    const url = d.getByLabel('URL-адрес', { exact: true });
    await url.click();
    await page.keyboard.press('End');
    await page.keyboard.type('/copy');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await toast(page, 'Запрос успешно создан');
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await waitFor('the step on the internal copy', async () => /СЦН/.test(await shown(box, 'Выберите запрос')), LIMIT);
    const original = await call(backend, 'GET', `/core/api/requests/${made.shared.id}`);
    assert(original.url === 'http://127.0.0.1:9/shared', `the collection's request is unchanged: ${original.url}`);
    const copies = (await call(backend, 'GET', `/core/api/requests/list/${made.collection.id}?showInternal=true`)).filter((r) => r.internal);
    assert(copies.length === 1 && copies[0].url.endsWith('/shared/copy'), `one internal copy with the edit: ${JSON.stringify(copies.map((c) => c.url))}`);
    // Editing the copy again changes it in place.
    await closeToasts(page);
    d = await openDrawer(page, box, 'Редактировать запрос', 'zevu-step-drawer-request', 'steps-drawer-request-copy');
    await d.getByLabel('URL-адрес', { exact: true }).click();
    await page.keyboard.press('End');
    await page.keyboard.type('2');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await toast(page, 'Запрос успешно обновлен');
    const after = (await call(backend, 'GET', `/core/api/requests/list/${made.collection.id}?showInternal=true`)).filter((r) => r.internal);
    assert(after.length === 1 && after[0].id === copies[0].id && after[0].url.endsWith('/shared/copy2'), `the copy updated in place: ${JSON.stringify(after.map((c) => [c.id, c.url]))}`);
    await closeToasts(page);
    await shot(page, 'steps-kind-rest', box);
  });

  await check('sub-scenario: the scenario found by search, the variable maps', async () => {
    const box = card(page, 'subsc');
    await pick(page, box, 'Выберите сценарий', 'sub-one', 'sub');
    const d = await openDrawer(page, box, 'Редактировать переменные', 'zevu-step-drawer-variables', 'steps-drawer-variables');
    const panel = () => d.locator('.ant-tabs-tabpane-active');
    await panel().getByRole('button', { name: 'Добавить строку' }).click();
    await panel().getByLabel('Переменная сценария 1').fill('orderId');
    await panel().getByLabel('Переменная подсценария 1').fill('id');
    await panel().getByRole('button', { name: 'Добавить строку' }).click();
    await panel().getByLabel('Переменная сценария 2').fill('  ');
    await d.getByRole('tab', { name: 'Выходящие переменные' }).click();
    await panel().getByRole('button', { name: 'Добавить строку' }).click();
    await panel().getByLabel('Переменная подсценария 1').fill('status');
    await shot(page, 'steps-drawer-variables-output');
    await d.getByRole('button', { name: 'Сохранить' }).click();
    await d.waitFor({ state: 'hidden', timeout: LIMIT });
    await shot(page, 'steps-kind-sub-scenario', box);
  });

  await check('saved through the backend, the steps are stored as filled, and drawn again the same', async () => {
    await save(page);
    const nodes = await stored();
    const props = (id) => nodes.get(id).properties;
    const canon = (v) => JSON.stringify(v, (_k, x) => (x && typeof x === 'object' && !Array.isArray(x) ? Object.fromEntries(Object.entries(x).sort(([a], [b]) => a.localeCompare(b))) : x));
    const eq = (got, want, what) => assert(canon(got) === canon(want), `${what}: ${JSON.stringify(got)}`);
    eq(props('pause'), { type: 'TIMER', hasErrorEvent: false, duration: 'PT1M50S' }, 'pause');
    assert(nodes.get('pause').description === 'ждём', 'the description');
    eq(props('listen'), { type: 'READ_MESSAGE', hasErrorEvent: false, headerRegex: '"MESSAGE_ID":\\s*"1"', bindingRules: '{"order": {"id": "%{var1}"}}', queueSelector: { brokerName: 'r1', brokerType: 'RABBITMQ', queueName: 'jobs' } }, 'listener');
    eq(props('all-kafka').queueSelector, { brokerName: 'k1', brokerType: 'KAFKA', topicName: ORDERS }, 'Kafka selector');
    eq(props('all-kafka').messageFilter, { brokerType: 'KAFKA', partitions: [1, 3] }, 'partitions "3, 1, 3"');
    eq(props('all-kafka').bindingRules, [{ enabled: true, sourcePath: 'payload.status', propertyName: 'statuses' }], 'Kafka rules');
    eq(props('all-kafka').resultProperty, 'rows', 'Kafka result');
    eq(props('all-artemis').queueSelector, { brokerName: 'a1', brokerType: 'ARTEMIS', addressName: 'orders', queueName: 'orders.q' }, 'Artemis selector');
    eq(props('all-redis').queueSelector, { brokerName: 'rd1', brokerType: 'REDIS', streamName: 'stream_audit', groupName: 'ga' }, 'Redis selector');
    eq(props('all-nats').queueSelector, { brokerName: 'n1', brokerType: 'NATS', streamName: 'events' }, 'NATS selector');
    eq(props('all-tarantool').queueSelector, { brokerName: 't1', brokerType: 'TARANTOOL', spaceName: 'tuples_space' }, 'Tarantool selector');
    eq(props('all-tarantool').messageFilter, { brokerType: 'TARANTOOL' }, 'Tarantool filter');
    eq(props('all-rabbitmq').resultProperty, 'jobs', 'RabbitMQ result');
    const copy = props('send').templateHeaderId;
    assert(typeof copy === 'number' && copy !== made.base.id, `the send step points to the copy: ${copy}`);
    eq(props('sql'), {
      type: 'SEND_SQL', hasErrorEvent: false, connectionCredentialsId: made.credential.id, sql: 'SELECT 1',
      bindingRules: [{ columnName: props('sql').bindingRules[0].columnName, columnType: props('sql').bindingRules[0].columnType, propertyName: 'one', enabled: true }], resultProperty: 'result',
    }, 'SQL');
    eq(props('script'), { type: 'SCRIPT', hasErrorEvent: true, script: 'execution.setVariable("total", %{count});' }, 'script');
    assert(nodes.get('script').iterations === 3 && nodes.get('script').timeout === 'PT10S', `script repetitions and time-out: ${nodes.get('script').iterations} ${nodes.get('script').timeout}`);
    assert(props('rest').collectionId === made.collection.id && props('rest').requestId !== made.shared.id, 'REST on the copy');
    eq(props('rest').headersBindingRules, [{ enabled: true, header: 'X-Id', propertyName: 'xid' }], 'REST header rules');
    eq(props('rest').bindingRules, '{"data.author": "%{var1}"}', 'REST body rules');
    eq(props('subsc'), { type: 'SUB_SCENARIO', hasErrorEvent: false, scenarioId: made.sub.id, inputVariables: { orderId: 'id' }, outputVariables: { status: '' } }, 'sub-scenario');

    await open();
    await card(page, 'all-redis').getByText('stream_audit').waitFor({ timeout: LIMIT });
    assert((await shown(card(page, 'listen'), 'Выберите очередь')) === 'jobs', 'the listener\'s queue drawn again');
    await waitFor('the send step\'s template drawn again', async () => /base copy/.test(await shown(card(page, 'send'), 'Выберите шаблон')), LIMIT);
    await waitFor('the SQL connection drawn by name', async () => (await shown(card(page, 'sql'), 'Выберите соединение')) === 'pg', LIMIT);
    await waitFor('the sub-scenario drawn by name', async () => (await shown(card(page, 'subsc'), 'Выберите сценарий')) === 'sub-one', LIMIT);
    assert((await card(page, 'pause').getByLabel('Длительность').inputValue()) === 'PT1M50S', 'the pause drawn again');
    await save(page);
    const again = await stored();
    for (const [id, n] of nodes) eq(again.get(id).properties, n.properties, `${id} saved again unchanged`);
    await checkAccessibility(page, 'steps-cards-filled');
    await shot(page, 'steps-cards-filled');
  });

  await check('the page raised no script error', async () => {
    assert(pageErrors.length === 0, pageErrors.join('\n'));
  });
} catch (e) {
  await shotPage?.screenshot({ path: join(artefacts, 'steps-failed-setup.png') }).catch(() => {});
  console.log(`FAIL setting up the steps' browser test\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
  process.exitCode = 1;
} finally {
  await browser?.close().catch(() => {});
  server?.close();
  await peers?.close().catch(() => {});
  await backend?.stop().catch(() => {});
  pages.cleanup();
}
if (process.exitCode) process.exit(process.exitCode);
finish();
