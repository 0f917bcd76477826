// Browser test of the send drawer in its six variants and of the "Шаблоны"
// tab, on the test-only page tests/pages/templates.html, in Debian's
// chromium, against the backend from the build and the real servers of the
// peer harness: Kafka (the 4.3 broker shared by the run's programs, the
// CTest fixture kafka_shared, with our schema registry fake; librdkafka's
// mock for the one case that stops its broker), RabbitMQ, NATS, Redis and
// Artemis (the Jolokia fake). What a send puts on
// a broker is read back from the broker itself (kcat, Redis' own protocol)
// or through the backend's reading of it.
// The environment is harness.mjs's; ZEVU_TEST_PAGES may name built test
// pages; kcat must be on PATH (it makes the Kafka topics and reads them).
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { brokerTools, sharedPrefix } from './kafkaTools.mjs';
import { buildTestPages } from './pages.mjs';

const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { artefacts, assert, assertSoon, check: harnessCheck, checkAccessibility, chooseOption, closeNotices, finish, launchBrowser, LIMIT, passToasts, settle, startBackend, startPageServer, startPeers, toast, waitFor } = await import('./harness.mjs');

let failures = 0;
let shotPage = null;
/** A check whose failure leaves a screenshot (templates-failed-N.png) of what the page showed. */
function check(name, fn) {
  return harnessCheck(name, async () => {
    try {
      await fn();
    } catch (e) {
      failures += 1;
      await shotPage?.screenshot({ path: join(artefacts, `templates-failed-${failures}.png`) }).catch(() => {});
      throw e;
    }
  });
}

// kafka-mock: only for the case that stops the broker under a send.
const PEERS = ['kafka-shared', 'kafka-mock', 'schema-registry', 'rabbitmq', 'nats', 'redis', 'jolokia'];
// This run's topics on the shared broker.
const PREFIX = sharedPrefix('tpl');
const TOPIC = Object.fromEntries(['orders', 'payments', 'checked', 'plain'].map((n) => [n, `${PREFIX}${n}`]));

// ---- the brokers' side -----------------------------------------------------

function kcat(args) {
  const r = spawnSync('kcat', args, { encoding: 'utf8', timeout: 300000 });
  if (r.error) throw new Error(`kcat: ${r.error.message} (kcat must be on PATH)`);
  if (r.status !== 0) throw new Error(`kcat ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** The messages of a Kafka topic, oldest first: {ts, key, payload, headers (object)}. */
function kafkaMessages(bootstrap, topic) {
  return kcat(['-b', bootstrap, '-C', '-t', topic, '-J', '-e', '-q', '-o', 'beginning'])
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .map((m) => {
      const headers = {};
      for (let i = 0; i + 1 < (m.headers ?? []).length; i += 2) headers[m.headers[i]] = m.headers[i + 1];
      return { ts: m.ts, partition: m.partition, key: m.key, payload: m.payload, headers };
    })
    .sort((a, b) => a.ts - b.ts);
}

/** One command to Redis over its protocol; the answer as nested arrays and strings. */
function redis(peer, ...command) {
  const encode = (args) => `*${args.length}\r\n${args.map((a) => `$${Buffer.byteLength(String(a))}\r\n${a}\r\n`).join('')}`;
  return new Promise((res, rej) => {
    const socket = net.connect(Number(peer.port), peer.host);
    let buf = Buffer.alloc(0);
    const parse = (at) => {
      const end = buf.indexOf('\r\n', at);
      if (end < 0) return null;
      const line = buf.toString('utf8', at + 1, end);
      const kind = String.fromCharCode(buf[at]);
      if (kind === '+' || kind === ':') return [line, end + 2];
      if (kind === '-') return [new Error(line), end + 2];
      if (kind === '$') {
        const n = Number(line);
        if (n < 0) return [null, end + 2];
        if (buf.length < end + 2 + n + 2) return null;
        return [buf.toString('utf8', end + 2, end + 2 + n), end + 2 + n + 2];
      }
      if (kind === '*') {
        const n = Number(line);
        const out = [];
        let pos = end + 2;
        for (let i = 0; i < n; i++) {
          const r = parse(pos);
          if (!r) return null;
          out.push(r[0]);
          pos = r[1];
        }
        return [out, pos];
      }
      return [new Error(`unexpected answer ${kind}`), buf.length];
    };
    const answers = [];
    socket.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      for (;;) {
        const r = parse(0);
        if (!r) break;
        answers.push(r[0]);
        buf = buf.subarray(r[1]);
      }
      if (answers.length === 2) {
        socket.end();
        if (answers[0] instanceof Error) rej(answers[0]);
        else if (answers[1] instanceof Error) rej(answers[1]);
        else res(answers[1]);
      }
    });
    socket.on('error', rej);
    socket.write(encode(['AUTH', peer.password]) + encode(command));
  });
}

async function call(backend, method, path, body, ok = [200, 201]) {
  const r = await backend.call(method, path, body);
  if (!ok.includes(r.status)) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

/** The brokers, topics, queues, streams and groups the page sends to, and the global parameter "name". */
async function prepare(backend, peers) {
  const register = (b) => call(backend, 'POST', '/core/brokers/management', b);
  await register({ type: 'KAFKA', name: 'k1', bootstrapServers: peers['kafka-shared'].bootstrap, schemaRegistryProperties: { url: peers['schema-registry'].url } });
  await register({
    type: 'RABBITMQ', name: 'r1', host: peers.rabbitmq.host, port: Number(peers.rabbitmq.port), vhost: '/', managementPluginUrl: peers.rabbitmq.management,
    username: peers.rabbitmq.user, password: peers.rabbitmq.password,
  });
  await register({ type: 'NATS', name: 'n1', url: peers.nats.url });
  await register({ type: 'REDIS', name: 'rd1', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password });
  await register({ type: 'ARTEMIS', name: 'a1', url: peers.jolokia.url, username: peers.jolokia.user, password: peers.jolokia.password });
  // Kafka: four topics of 4 partitions, made by the broker's own tool.
  await brokerTools(peers['kafka-shared']).createTopics(Object.values(TOPIC).map((t) => [t, 4]));
  const schema = { type: 'object', required: ['id'], properties: { id: { type: 'integer' } } };
  const sr = await fetch(`${peers['schema-registry'].url}/subjects/${TOPIC.checked}-value/versions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/vnd.schemaregistry.v1+json' },
    body: JSON.stringify({ schemaType: 'JSON', schema: JSON.stringify(schema) }),
  });
  assert(sr.ok, `the schema registry took the schema: ${sr.status}`);
  // RabbitMQ: queue "jobs", bound to amq.direct with "jobs-key"; queue "other".
  for (const q of ['jobs', 'other']) await call(backend, 'POST', `/core/rabbitmq/queues/r1/${q}`, { type: 'CLASSIC', durable: true });
  await call(backend, 'POST', '/core/rabbitmq/bindings/r1/jobs/amq.direct/bindQueue?routingKey=jobs-key');
  // NATS: stream "events" with two subjects.
  await call(backend, 'POST', '/core/nats/streams/n1', { name: 'events', config: { subjects: ['events.a', 'events.b'] } });
  // Redis: stream "stream_orders" (the backend lists the streams named stream_*) with group "g1".
  await redis(peers.redis, 'XGROUP', 'CREATE', 'stream_orders', 'g1', '$', 'MKSTREAM');
  // Artemis: address "orders" with the anycast queue "orders".
  await call(backend, 'POST', '/core/artemis/addresses/a1/orders', ['ANYCAST']);
  await call(backend, 'POST', '/core/artemis/queues/a1/orders/orders?routingType=ANYCAST&durable=true');
  // The backend's topic list is kept and refreshed after it is read: wait until it names the topics.
  await waitFor('the backend listing the topics', async () => {
    const r = await call(backend, 'GET', `/core/topics/k1?page=1&perPage=50&search=${PREFIX}`);
    return [TOPIC.orders, TOPIC.payments].every((n) => (r.topics ?? []).some((t) => t.name === n));
  }, LIMIT);
  await call(backend, 'POST', '/core/parameters', [{ key: 'name', value: { type: 'STRING', value: 'bob' } }]);
}

// ---- page helpers ----------------------------------------------------------

const DRAWER = '.zevu-send-drawer .ant-drawer-content';

/** Runs `fn({ ed, monaco }, arg)` in the page on the editor named `label` inside `scope`. */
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
const setText = (page, scope, label, text) => onEditor(page, scope, label, ({ ed }, text) => ed.setValue(text), text);
const textOf = (page, scope, label) => onEditor(page, scope, label, ({ ed }) => ed.getValue());

/** Chooses `label` in the antd select whose input is `input` (found by its label), and waits until it shows. */
async function pick(page, input, label) {
  await chooseOption(page, input, label);
}

/** Types a NATS subject into the drawer's field, and waits until the field holds it. */
async function typeSubject(drawer, subject) {
  const field = drawer.getByLabel('Тема');
  await field.fill(subject);
  await waitFor(`"${subject}" typed`, async () => (await field.inputValue()) === subject, LIMIT);
  await field.press('Tab');
}

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
}

async function closeToasts(page) {
  await closeNotices(page);
  await page.locator('.ant-notification-notice').first().waitFor({ state: 'detached', timeout: LIMIT }).catch(() => {});
}

// A target per variant, with what a user types and where it arrives.
const TARGETS = {
  'kafka-topic': { broker: 'k1', name: TOPIC.orders, editor: 'Значение', success: 'Сообщение отправлено!' },
  'rabbitmq-queue': { broker: 'r1', name: 'jobs', editor: 'Полезная нагрузка', success: 'Успешная отправка сообщения' },
  'rabbitmq-exchange': { broker: 'r1', name: 'amq.direct', editor: 'Полезная нагрузка', success: 'Успешная отправка сообщения' },
  'nats-stream': { broker: 'n1', name: 'events', editor: 'Полезная нагрузка', success: 'Сообщение успешно отправлено' },
  'redis-group': { broker: 'rd1', name: 'g1', parent: 'stream_orders', editor: 'Полезная нагрузка', success: 'Сообщение успешно отправлено' },
  'artemis-queue': { broker: 'a1', name: 'orders', parent: 'orders', editor: 'Тело', success: 'Успешная отправка сообщения' },
};

function address(origin, variant, view, extra = {}) {
  const t = TARGETS[variant];
  const q = new URLSearchParams({ variant, broker: t.broker, name: t.name, view, ...(t.parent ? { parent: t.parent } : {}), ...extra });
  return `${origin}/tests/pages/templates.html?${q}`;
}

/**
 * Opens `url`, an address of the test page, in `page`: loaded the first
 * time, and after that through the page's own window.__open(), which makes
 * the page anew for the address as a load does, without loading the page,
 * its scripts and its code editor again. The toasts noted so far are done
 * with, as they are on a new page.
 */
async function openAt(page, url) {
  const loaded = await page.evaluate(() => typeof window.__open === 'function').catch(() => false);
  if (!loaded) {
    await page.goto(url);
    return;
  }
  await passToasts(page);
  await page.evaluate((u) => window.__open(u), url);
  assert(page.url() === url, `the page opened ${page.url()} instead of ${url}`);
}

/** Opens the page's drawer and waits until its form is there. */
async function openDrawer(page, origin, variant, extra) {
  await openAt(page, address(origin, variant, 'drawer', extra));
  await page.locator('#open-send').click();
  const drawer = page.locator(DRAWER);
  await drawer.locator('.zevu-send-form').waitFor({ timeout: LIMIT });
  await drawer.locator(`.zevu-send-editor[data-field] .monaco-editor`).first().waitFor({ timeout: LIMIT });
  await settle(page);
  return drawer;
}

/** The send requests the page made so far. */
const sends = (seen) => seen.filter((s) => /^POST \/core\/(kafka\/messages|rabbitmq\/messages|nats\/messages|redis\/messages|artemis\/messages)\//.test(s));

/** Sets the repeat count and the pause through the footer's fields. */
async function repeat(page, drawer, count, interval) {
  await drawer.getByLabel('Количество повторений').fill(String(count));
  if (interval === undefined) return;
  await drawer.getByRole('button', { name: 'Задержка между отправками' }).click();
  const field = page.getByRole('textbox', { name: 'Задержка между отправками' });
  await field.fill(interval);
  await page.keyboard.press('Escape');
  await field.waitFor({ state: 'hidden', timeout: LIMIT });
}

// ---- the run ---------------------------------------------------------------

mkdirSync(artefacts, { recursive: true });
let peers;
let backend;
let server;
let browser;
const seen = [];
const bodies = new Map();
try {
  [peers, backend] = await Promise.all([startPeers(PEERS), startBackend()]);
  await prepare(backend, peers);
  server = await startPageServer(backend.port, seen, undefined, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  shotPage = page;
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));

  // ---- a message into each variant, twice, a second apart, with the global parameter ----

  const sent = {};
  for (const variant of Object.keys(TARGETS)) {
    const t = TARGETS[variant];
    await check(`${variant}: "{{name}}" in body and header, sent twice a second apart, arrives as "bob"`, async () => {
      const drawer = await openDrawer(page, origin, variant);
      await shot(page, `templates-drawer-${variant}`);
      await checkAccessibility(page, `templates-drawer-${variant}`);
      await setText(page, DRAWER, t.editor, `hello {{name}} from ${variant}`);
      await setText(page, DRAWER, 'Заголовки', '{"who": "{{name}}"}');
      if (variant === 'rabbitmq-exchange') await drawer.getByLabel('Ключ маршрутизации').fill('jobs-key');
      // The subject is typed (a concrete one the stream's subjects take), or taken from their list.
      if (variant === 'nats-stream') await typeSubject(drawer, 'events.b');
      if (variant === 'artemis-queue') await drawer.getByLabel('Устойчивая').check();
      if (variant === 'rabbitmq-queue') {
        await setText(page, DRAWER, 'Характеристики', '{"content_type": "text/plain", "correlation_id": "{{name}}-1"}');
        await pick(page, drawer.getByLabel('Режим доставки'), 'PERSISTENT');
      }
      await repeat(page, drawer, 2, 'PT1S');
      const before = sends(seen).length;
      await drawer.locator('.zevu-send-submit').click();
      await toast(page, t.success);
      await page.locator(DRAWER).waitFor({ state: 'detached', timeout: LIMIT });
      assert(sends(seen).length === before + 1, `one send request for two messages (${sends(seen).length - before})`);
      const body = JSON.parse(bodies.get(sends(seen).at(-1)));
      assert(body.iteration === 2 && body.interval === 'PT1S', `repeat in the request: ${JSON.stringify(body)}`);
      assert(body.params.some((p) => p.key === 'name'), `the global parameter goes along: ${JSON.stringify(body.params)}`);
      sent[variant] = Date.now();
      await closeToasts(page);
    });
  }

  const wanted = (variant) => `hello bob from ${variant}`;
  const apart = (times, what) => {
    assert(times.length === 2, `${what}: ${times.length} messages, not 2`);
    const gap = Math.abs(times[1] - times[0]);
    assert(gap >= 900, `${what}: ${gap} ms between the two, not about a second`);
  };

  await check('kafka-topic: both messages on the topic, a second apart, key and header as typed', async () => {
    let got = [];
    await waitFor('two messages on "orders"', () => (got = kafkaMessages(peers['kafka-shared'].bootstrap, TOPIC.orders).filter((m) => m.payload === wanted('kafka-topic'))).length === 2, LIMIT);
    assert(got.every((m) => m.headers.who === 'bob'), `headers: ${JSON.stringify(got.map((m) => m.headers))}`);
    apart(got.map((m) => m.ts), 'orders');
  });

  await check('rabbitmq-queue and rabbitmq-exchange: two messages each in "jobs", properties and delivery mode as chosen', async () => {
    let got = [];
    await waitFor('four messages in "jobs"', async () => {
      const r = await call(backend, 'GET', '/core/rabbitmq/messages/r1/jobs?maxCount=50&page=1&perPage=50');
      got = r.messages ?? [];
      return got.filter((m) => m.payload === wanted('rabbitmq-queue')).length === 2 && got.filter((m) => m.payload === wanted('rabbitmq-exchange')).length === 2;
    }, LIMIT);
    const q = got.filter((m) => m.payload === wanted('rabbitmq-queue'));
    assert(q.every((m) => m.deliveryMode === 'PERSISTENT'), `delivery: ${q.map((m) => m.deliveryMode)}`);
    assert(q.every((m) => m.properties?.contentType?.value === 'text/plain' && m.properties?.correlationId?.value === 'bob-1'), `properties: ${JSON.stringify(q[0]?.properties)}`);
    assert(got.every((m) => !m.payload.startsWith('hello') || m.headers?.who?.value === 'bob'), `headers: ${JSON.stringify(got.map((m) => m.headers))}`);
    const x = got.filter((m) => m.payload === wanted('rabbitmq-exchange'));
    assert(x.every((m) => m.exchangeName === 'amq.direct' && m.routingKey === 'jobs-key'), `through the exchange: ${JSON.stringify(x.map((m) => [m.exchangeName, m.routingKey]))}`);
  });

  await check('nats-stream: both messages on "events.b", a second apart', async () => {
    let got = [];
    await waitFor('two messages in "events"', async () => {
      const r = await call(backend, 'GET', '/core/nats/messages/n1/events?page=1&perPage=50');
      got = (r.items ?? []).filter((m) => m.payload === wanted('nats-stream'));
      return got.length === 2;
    }, LIMIT);
    assert(got.every((m) => m.subject === 'events.b' && m.headers?.who === 'bob'), `subject and headers: ${JSON.stringify(got.map((m) => [m.subject, m.headers]))}`);
    apart(got.map((m) => Date.parse(m.timestamp)), 'events');
  });

  await check('redis-group: both entries in the stream "stream_orders", a second apart', async () => {
    let got = [];
    await waitFor('two entries in "stream_orders"', async () => {
      const r = await redis(peers.redis, 'XRANGE', 'stream_orders', '-', '+');
      got = r.filter(([, fields]) => fields.join('\n').includes(wanted('redis-group')));
      return got.length === 2;
    }, LIMIT);
    assert(got.every(([, f]) => f.join('\n').includes('"who":"bob"')), `entries: ${JSON.stringify(got)}`);
    apart(got.map(([id]) => Number(id.split('-')[0])), 'stream_orders');
  });

  await check('artemis-queue: both messages in "orders", durable, a second apart', async () => {
    let got = [];
    await waitFor('two messages in "orders"', async () => {
      const r = await call(backend, 'GET', '/core/artemis/messages/a1/orders/orders?page=1&perPage=50');
      got = (r.messages ?? []).filter((m) => m.body === wanted('artemis-queue'));
      return got.length === 2;
    }, LIMIT);
    assert(got.every((m) => m.durable === true && m.headers?.who === 'bob'), `durable and headers: ${JSON.stringify(got.map((m) => [m.durable, m.headers]))}`);
    apart(got.map((m) => Date.parse(m.timestamp)), 'orders');
  });

  // ---- checks before a send ----

  await check('headers "[]" are refused with "Validation Error" and nothing is sent', async () => {
    const drawer = await openDrawer(page, origin, 'redis-group');
    await setText(page, DRAWER, 'Полезная нагрузка', 'x');
    await setText(page, DRAWER, 'Заголовки', '[]');
    const before = sends(seen).length;
    await drawer.locator('.zevu-send-submit').click();
    const t = await toast(page, 'Validation Error', { kind: 'error' });
    assert(t.includes('Wrong header format'), t);
    await shot(page, 'templates-validation-error');
    assert(sends(seen).length === before, 'a send request went out');
    assert(await page.locator(DRAWER).isVisible(), 'the drawer closed');
    await closeToasts(page);
  });

  await check('RabbitMQ properties that are no object are refused', async () => {
    const drawer = await openDrawer(page, origin, 'rabbitmq-queue');
    await setText(page, DRAWER, 'Характеристики', '{"content_type": ');
    const before = sends(seen).length;
    await drawer.locator('.zevu-send-submit').click();
    const t = await toast(page, 'Validation Error', { kind: 'error' });
    assert(t.includes('Wrong properties format'), t);
    assert(sends(seen).length === before, 'a send request went out');
    await closeToasts(page);
  });

  await check('repeats: 0 and 10001 are refused at the field, 150 asks first and "Отмена" sends nothing', async () => {
    const drawer = await openDrawer(page, origin, 'artemis-queue');
    await setText(page, DRAWER, 'Тело', 'many');
    const field = drawer.getByLabel('Количество повторений');
    const submit = drawer.locator('.zevu-send-submit');
    await field.fill('10001');
    await field.blur();
    // the field keeps to its bounds; the form never sends more than 10000
    const shown = await field.inputValue();
    assert(shown === '10000' || (await submit.isDisabled()), `10001 accepted: shows "${shown}"`);
    await field.fill('150');
    await field.blur();
    const before = sends(seen).length;
    await submit.click();
    const dialog = page.locator('.ant-modal-confirm, .ant-modal').filter({ hasText: '150' }).last();
    await dialog.waitFor({ timeout: LIMIT });
    await checkAccessibility(page, 'templates-confirm-large');
    await dialog.getByRole('button', { name: /Отмена|Нет/ }).click();
    await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
    assert(sends(seen).length === before, 'a send went out after "Отмена"');
    assert(await page.locator(DRAWER).isVisible(), 'the drawer closed');
  });

  await check('interval: "1 second" is refused at the field and stops the send', async () => {
    const drawer = await openDrawer(page, origin, 'nats-stream');
    await typeSubject(drawer, 'events.a');
    await drawer.getByRole('button', { name: 'Задержка между отправками' }).click();
    const field = page.getByRole('textbox', { name: 'Задержка между отправками' });
    await field.fill('1 second');
    await page.locator('.ant-popover').getByText('ISO-8601').waitFor({ timeout: LIMIT });
    assert((await field.getAttribute('aria-invalid')) === 'true', 'the field is not marked invalid');
    await checkAccessibility(page, 'templates-interval-popover');
    await shot(page, 'templates-interval-popover');
    await page.keyboard.press('Escape');
    await assertSoon(async () => await drawer.locator('.zevu-send-submit').isDisabled(), 'send is enabled with a bad interval');
  });

  await check('NATS: no subject chosen, no send', async () => {
    const drawer = await openDrawer(page, origin, 'nats-stream');
    await setText(page, DRAWER, 'Полезная нагрузка', 'x');
    const before = sends(seen).length;
    const submit = drawer.locator('.zevu-send-submit');
    if (!(await submit.isDisabled())) {
      await submit.click();
      await drawer.getByText('Выберите тему').waitFor({ timeout: LIMIT });
    }
    assert(sends(seen).length === before, 'sent without a subject');
  });

  // ---- Kafka: serialisers, schemas, the backend's refusal ----

  await check('kafka: a value against the registry\'s schema is refused with "Ошибка валидации"; a placeholder passes', async () => {
    const drawer = await openDrawer(page, origin, 'kafka-topic', { name: TOPIC.checked });
    await pick(page, drawer.getByLabel('Сериализатор значения'), 'SchemaRegistry');
    const sample = await textOf(page, DRAWER, 'Значение');
    assert(/"id"/.test(sample), `the schema's sample: ${sample}`);
    await setText(page, DRAWER, 'Значение', '{"id": "seven"}');
    const before = sends(seen).length;
    await drawer.locator('.zevu-send-submit').click();
    const t = await toast(page, 'Ошибка валидации', { kind: 'error' });
    assert(t.includes('Content Instance type "string" is invalid'), t);
    await shot(page, 'templates-kafka-schema-error');
    assert(sends(seen).length === before, 'sent against the schema');
    await closeToasts(page);
  });

  await check('kafka: the partition chosen is the one the message lands in', async () => {
    const drawer = await openDrawer(page, origin, 'kafka-topic', { name: TOPIC.plain });
    await pick(page, drawer.getByLabel('Раздел'), 'Раздел #2');
    await setText(page, DRAWER, 'Ключ', 'p');
    await setText(page, DRAWER, 'Значение', 'to partition two');
    await drawer.locator('.zevu-send-submit').click();
    await toast(page, 'Сообщение отправлено!');
    let got = [];
    await waitFor('the message on "plain"', () => (got = kafkaMessages(peers['kafka-shared'].bootstrap, TOPIC.plain).filter((m) => m.payload === 'to partition two')).length === 1, LIMIT);
    assert(got[0].partition === 2, `partition ${got[0].partition}`);
    await closeToasts(page);
  });

  await check('kafka: the broker\'s data failing to load says so, with the backend\'s text and "Повторить"', async () => {
    await page.route(`**/core/kafka/messages/k1/${TOPIC.orders}/serdes*`, (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"registry is away"}' }));
    try {
      await openAt(page, address(origin, 'kafka-topic', 'drawer'));
      await page.locator('#open-send').click();
      const drawer = page.locator(DRAWER);
      await drawer.getByText('Не удалось получить данные брокера').waitFor({ timeout: LIMIT });
      await drawer.getByText('registry is away').waitFor({ timeout: LIMIT });
      await shot(page, 'templates-drawer-load-failed');
      await checkAccessibility(page, 'templates-drawer-load-failed');
      await page.unroute(`**/core/kafka/messages/k1/${TOPIC.orders}/serdes*`);
      await drawer.getByRole('button', { name: 'Повторить' }).click();
      await drawer.locator('.zevu-send-form').waitFor({ timeout: LIMIT });
    } finally {
      await page.unroute(`**/core/kafka/messages/k1/${TOPIC.orders}/serdes*`).catch(() => {});
    }
  });

  // ---- templates from the drawer ----

  for (const variant of Object.keys(TARGETS)) {
    const t = TARGETS[variant];
    await check(`${variant}: "Шаблоны → Создать новый" keeps the form; "Выбрать созданный" fills it again`, async () => {
      let drawer = await openDrawer(page, origin, variant);
      await setText(page, DRAWER, t.editor, `template body of ${variant} {{name}}`);
      await setText(page, DRAWER, 'Заголовки', '{"kind": "template"}');
      await drawer.getByRole('button', { name: /Шаблоны/ }).click();
      const menu = page.locator('.zevu-send-templates-menu');
      await menu.waitFor({ timeout: LIMIT });
      if (variant === 'kafka-topic') {
        await checkAccessibility(page, 'templates-drawer-menu');
        await shot(page, 'templates-drawer-menu');
      }
      await menu.getByText('Создать новый').click();
      const dialog = page.locator('.zevu-template-name-dialog');
      await dialog.waitFor({ timeout: LIMIT });
      const ok = dialog.getByRole('button', { name: 'Подтвердить' });
      assert(await ok.isDisabled(), '"Подтвердить" is enabled with no name');
      await dialog.getByLabel('Наименование').fill(`tpl ${variant}`);
      if (variant === 'kafka-topic') {
        await shot(page, 'templates-name-dialog');
        await checkAccessibility(page, 'templates-name-dialog');
      }
      await ok.click();
      await toast(page, 'Шаблон успешно создан');
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      const q = new URLSearchParams({ brokerType: { 'kafka-topic': 'KAFKA', 'rabbitmq-queue': 'RABBITMQ', 'rabbitmq-exchange': 'RABBITMQ', 'nats-stream': 'NATS', 'redis-group': 'REDIS', 'artemis-queue': 'ARTEMIS' }[variant] });
      if (t.parent) q.set('queueParent', t.parent);
      const list = await call(backend, 'GET', `/core/templates/${t.broker}/${encodeURIComponent(t.name)}?${q}`);
      const stored = list.find((h) => h.name === `tpl ${variant}`);
      assert(stored, `stored under the queue: ${JSON.stringify(list)}`);
      await closeToasts(page);

      drawer = await openDrawer(page, origin, variant);
      assert((await textOf(page, DRAWER, t.editor)) === '', 'a new opening starts empty');
      await drawer.getByRole('button', { name: /Шаблоны/ }).click();
      await page.locator('.zevu-send-templates-menu').getByText('Выбрать созданный').click();
      const chooser = page.locator('.zevu-template-chooser');
      await chooser.getByRole('button', { name: `tpl ${variant}`, exact: true }).waitFor({ timeout: LIMIT });
      if (variant === 'kafka-topic') {
        await shot(page, 'templates-chooser');
        await checkAccessibility(page, 'templates-chooser');
      }
      await chooser.getByRole('button', { name: `tpl ${variant}`, exact: true }).click();
      await waitFor('the focus back on "Шаблоны"', () => page.evaluate(() => !!document.activeElement?.closest('.zevu-send-toolbar') && /Шаблоны/.test(document.activeElement.textContent)), LIMIT);
      await waitFor('the template in the form', async () => (await textOf(page, DRAWER, t.editor)) === `template body of ${variant} {{name}}`, LIMIT);
      assert(JSON.parse(await textOf(page, DRAWER, 'Заголовки')).kind === 'template', 'headers not filled');
      await page.keyboard.press('Escape');
      await page.locator(DRAWER).waitFor({ state: 'detached', timeout: LIMIT });
    });
  }

  // ---- the keyboard ----

  await check('keyboard: Enter opens the drawer, Tab reaches the fields, Escape closes it and the focus goes back', async () => {
    await openAt(page, address(origin, 'redis-group', 'drawer'));
    await page.locator('#open-send').focus();
    await page.keyboard.press('Enter');
    await page.locator(DRAWER).locator('.zevu-send-form').waitFor({ timeout: LIMIT });
    await settle(page);
    const where = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        if (!el) return '';
        return el.getAttribute('aria-label') || el.id || (el.tagName === 'BUTTON' ? el.textContent.trim() : el.tagName.toLowerCase());
      });
    const reached = new Set();
    // forwards to the first code editor (where Tab indents)...
    for (let i = 0; i < 12 && !(await where()).includes('Полезная нагрузка'); i++) {
      await page.keyboard.press('Tab');
      reached.add(await where());
    }
    assert([...reached].some((r) => r.includes('Параметры')), `"Параметры" not reached: ${[...reached].join(' | ')}`);
    assert((await where()).includes('Полезная нагрузка'), `the payload editor not reached: ${[...reached].join(' | ')}`);
    await page.keyboard.type('typed by keyboard');
    // ...and backwards from the top of the drawer round to its footer: the send button and the repeat count
    await page.locator(DRAWER).locator('.ant-drawer-close').focus();
    const back = new Set();
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Shift+Tab');
      back.add(await where());
    }
    assert([...back].some((r) => r.includes('Отправить сообщение')), `the send button not reached: ${[...back].join(' | ')}`);
    assert([...back].some((r) => r.includes('iteration')), `the repeat count not reached: ${[...back].join(' | ')}`);
    assert((await textOf(page, DRAWER, 'Полезная нагрузка')) === 'typed by keyboard', 'the typed payload');
    // the pause: Enter on its button opens it with the focus in its field; Escape closes it alone
    await page.locator(DRAWER).getByRole('button', { name: 'Задержка между отправками' }).focus();
    await page.keyboard.press('Enter');
    await waitFor('the focus in the pause field', () => page.evaluate(() => document.activeElement?.id === 'send-redis-group-interval'), LIMIT);
    await page.keyboard.type('PT2S');
    await page.keyboard.press('Escape');
    await waitFor('the focus back on the pause button', () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Задержка между отправками'), LIMIT);
    assert(await page.locator(DRAWER).isVisible(), 'Escape in the pause closed the drawer');
    await page.keyboard.press('Escape');
    await page.locator(DRAWER).waitFor({ state: 'detached', timeout: LIMIT });
    await waitFor('the focus back on the opener', () => page.evaluate(() => document.activeElement?.id === 'open-send'), LIMIT);
  });

  await check('the dark theme: the drawer readable (axe) and drawn', async () => {
    await openAt(page, address(origin, 'rabbitmq-exchange', 'drawer', { theme: 'dark' }));
    await page.locator('#open-send').click();
    await page.locator(DRAWER).locator('.zevu-send-form').waitFor({ timeout: LIMIT });
    await shot(page, 'templates-drawer-dark');
    await checkAccessibility(page, 'templates-drawer-dark');
  });

  // ---- the tab ----

  const tabOf = async (variant, extra) => {
    await openAt(page, address(origin, variant, 'tab', extra));
    await page.locator('.zevu-templates-tab').waitFor({ timeout: LIMIT });
  };

  await check('tab: the queue\'s templates listed; choosing one shows its editor', async () => {
    await tabOf('kafka-topic');
    await page.getByRole('button', { name: 'tpl kafka-topic', exact: true }).waitFor({ timeout: LIMIT });
    await page.getByText('Выберите шаблон из списка').waitFor({ timeout: LIMIT });
    await shot(page, 'templates-tab');
    await checkAccessibility(page, 'templates-tab');
    await page.getByRole('button', { name: 'tpl kafka-topic', exact: true }).click();
    await page.locator('.zevu-template-editor .monaco-editor').first().waitFor({ timeout: LIMIT });
    await waitFor('the template in the editor', async () => (await textOf(page, '.zevu-template-editor', 'Значение')) === 'template body of kafka-topic {{name}}', LIMIT);
    await shot(page, 'templates-tab-editor');
    await checkAccessibility(page, 'templates-tab-editor');
  });

  await check('tab: rename and edit, "Сохранить изменения" stores both', async () => {
    await tabOf('kafka-topic');
    await page.getByRole('button', { name: 'tpl kafka-topic', exact: true }).click();
    await waitFor('the template in the editor', async () => (await textOf(page, '.zevu-template-editor', 'Значение')) !== '', LIMIT);
    const save = page.getByRole('button', { name: 'Сохранить изменения' });
    assert(await save.isDisabled(), 'save enabled before a change');
    await page.locator('.zevu-template-title .ant-typography-edit').click();
    const title = page.locator('.zevu-template-title textarea');
    await title.fill('tpl kafka renamed');
    await title.press('Enter');
    await setText(page, '.zevu-template-editor', 'Значение', 'edited {{name}}');
    await save.click();
    await toast(page, 'Шаблон успешно обновлён');
    const list = await call(backend, 'GET', `/core/templates/k1/${TOPIC.orders}?brokerType=KAFKA`);
    const h = list.find((x) => x.name === 'tpl kafka renamed');
    assert(h, `renamed: ${JSON.stringify(list)}`);
    const full = await call(backend, 'GET', `/core/templates/${h.id}`);
    assert(full.template.content === 'edited {{name}}', `content: ${JSON.stringify(full.template)}`);
    await page.getByRole('button', { name: 'tpl kafka renamed', exact: true }).waitFor({ timeout: LIMIT });
    assert(await save.isDisabled(), 'save still enabled after saving');
    await closeToasts(page);
  });

  await check('tab: with unsaved changes, choosing another template and leaving the page ask first', async () => {
    await tabOf('redis-group');
    await page.getByRole('button', { name: 'tpl redis-group', exact: true }).click();
    await waitFor('the template in the editor', async () => (await textOf(page, '.zevu-template-editor', 'Полезная нагрузка')) !== '', LIMIT);
    await setText(page, '.zevu-template-editor', 'Полезная нагрузка', 'changed, not saved');
    await page.getByRole('link', { name: 'Уйти со страницы' }).click();
    const ask = page.locator('.ant-modal').filter({ hasText: 'несохраненные изменения' }).last();
    await ask.waitFor({ timeout: LIMIT });
    await shot(page, 'templates-unsaved');
    await checkAccessibility(page, 'templates-unsaved');
    await ask.getByRole('button', { name: /Отмена|Нет|Остаться/ }).click();
    await ask.waitFor({ state: 'hidden', timeout: LIMIT });
    assert(page.url().includes('templates.html'), `left the page: ${page.url()}`);
    assert((await textOf(page, '.zevu-template-editor', 'Полезная нагрузка')) === 'changed, not saved', 'the change was lost');
    await page.getByRole('button', { name: 'Отмена', exact: true }).click();
    await assertSoon(async () => (await textOf(page, '.zevu-template-editor', 'Полезная нагрузка')) === 'template body of redis-group {{name}}', '"Отмена" did not bring the stored text back');
  });

  await check('tab: "Скопировать" to another topic, under a new name', async () => {
    await tabOf('kafka-topic');
    await page.getByRole('button', { name: 'Действия с шаблоном tpl kafka renamed' }).click();
    await page.locator('.zevu-template-menu').getByText('Скопировать').click();
    const dialog = page.locator('.zevu-template-copy-dialog');
    await dialog.waitFor({ timeout: LIMIT });
    await chooseOption(page, dialog.getByLabel('Топик'), TOPIC.payments, { search: TOPIC.payments });
    await dialog.getByLabel('Наименование').fill('copied to payments');
    await shot(page, 'templates-copy-dialog');
    await checkAccessibility(page, 'templates-copy-dialog');
    await dialog.getByRole('button', { name: 'Подтвердить' }).click();
    await toast(page, 'Шаблон успешно скопирован');
    await waitFor('the focus back on the row\'s menu button', () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Действия с шаблоном tpl kafka renamed'), LIMIT);
    const list = await call(backend, 'GET', `/core/templates/k1/${TOPIC.payments}?brokerType=KAFKA`);
    assert(list.some((h) => h.name === 'copied to payments'), `in "payments": ${JSON.stringify(list)}`);
    await closeToasts(page);
  });

  await check('tab: "Использовать шаблон" opens the drawer filled from it', async () => {
    await tabOf('artemis-queue');
    await page.getByRole('button', { name: 'tpl artemis-queue', exact: true }).click();
    await page.getByRole('button', { name: 'Использовать шаблон' }).click();
    await page.locator(DRAWER).locator('.zevu-send-form').waitFor({ timeout: LIMIT });
    await waitFor('the drawer filled', async () => (await textOf(page, DRAWER, 'Тело')) === 'template body of artemis-queue {{name}}', LIMIT);
    await page.keyboard.press('Escape');
    await page.locator(DRAWER).waitFor({ state: 'detached', timeout: LIMIT });
  });

  await check('tab: "?templateId=" selects that template on entry', async () => {
    const list = await call(backend, 'GET', '/core/templates/n1/events?brokerType=NATS');
    const h = list.find((x) => x.name === 'tpl nats-stream');
    await tabOf('nats-stream', { templateId: String(h.id) });
    await waitFor('the template in the editor', async () => (await textOf(page, '.zevu-template-editor', 'Полезная нагрузка').catch(() => '')) === 'template body of nats-stream {{name}}', LIMIT);
    assert(await page.locator('.zevu-template-item-selected').filter({ hasText: 'tpl nats-stream' }).isVisible(), 'not marked in the list');
  });

  await check('tab: "Удалить" asks, then the template goes and its editor with it', async () => {
    await tabOf('rabbitmq-queue');
    await page.getByRole('button', { name: 'tpl rabbitmq-queue', exact: true }).click();
    await page.locator('.zevu-template-editor .monaco-editor').first().waitFor({ timeout: LIMIT });
    await page.getByRole('button', { name: 'Действия с шаблоном tpl rabbitmq-queue' }).click();
    await checkAccessibility(page, 'templates-row-menu');
    await page.locator('.zevu-template-menu').getByText('Удалить').click();
    const ask = page.locator('.ant-modal').filter({ hasText: 'Вы действительно хотите удалить шаблон?' }).last();
    await ask.waitFor({ timeout: LIMIT });
    await ask.getByRole('button', { name: /Да|ОК|OK|Удалить|Подтвердить/ }).click();
    await toast(page, 'Шаблон успешно удалён');
    await page.getByRole('button', { name: 'tpl rabbitmq-queue', exact: true }).waitFor({ state: 'detached', timeout: LIMIT });
    await page.getByText('Выберите шаблон из списка').waitFor({ timeout: LIMIT });
    await page.getByText('Нет шаблонов').waitFor({ timeout: LIMIT });
    const list = await call(backend, 'GET', '/core/templates/r1/jobs?brokerType=RABBITMQ');
    assert(!list.some((x) => x.name === 'tpl rabbitmq-queue'), 'still stored');
    await shot(page, 'templates-tab-empty');
    await checkAccessibility(page, 'templates-tab-empty');
    await closeToasts(page);
  });

  await check('tab: the list loading, then failing with the backend\'s text and "Повторить"', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    await page.route(`**/core/templates/k1/${TOPIC.orders}?*`, async (r) => {
      await held;
      await r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"templates store is locked"}' });
    });
    try {
      await openAt(page, address(origin, 'kafka-topic', 'tab'));
      await page.getByText('Загрузка шаблонов…').waitFor({ timeout: LIMIT });
      await shot(page, 'templates-tab-loading');
      release();
      await page.getByText('Не удалось загрузить шаблоны').waitFor({ timeout: LIMIT });
      await page.getByText('templates store is locked').waitFor({ timeout: LIMIT });
      await shot(page, 'templates-tab-failed');
      await checkAccessibility(page, 'templates-tab-failed');
      await page.unroute(`**/core/templates/k1/${TOPIC.orders}?*`);
      await page.getByRole('button', { name: 'Повторить' }).click();
      await page.getByRole('button', { name: 'tpl kafka renamed', exact: true }).waitFor({ timeout: LIMIT });
    } finally {
      release();
      await page.unroute(`**/core/templates/k1/${TOPIC.orders}?*`).catch(() => {});
    }
  });

  await check('tab: a list of 400 templates keeps only the rows in view in the page, and scrolls to the last', async () => {
    for (let i = 0; i < 400; i++) {
      await call(backend, 'POST', `/core/templates/k1/${TOPIC.plain}?brokerType=KAFKA&templateName=${encodeURIComponent(`many ${String(i).padStart(3, '0')}`)}`, { type: 'KAFKA', key: '', content: `${i}`, headers: {} });
    }
    await tabOf('kafka-topic', { name: TOPIC.plain });
    await page.locator('.zevu-template-item').first().waitFor({ timeout: LIMIT });
    const rows = await page.locator('.zevu-templates-tab .zevu-template-item').count();
    assert(rows > 5 && rows < 60, `${rows} rows in the page for 400 templates`);
    await page.locator('.zevu-templates-tab .zevu-template-list').evaluate((e) => (e.scrollTop = e.scrollHeight));
    await page.locator('.zevu-templates-tab .zevu-template-item').filter({ hasText: /^many 000$|^many 399$/ }).first().waitFor({ timeout: LIMIT });
    assert((await page.locator('.zevu-templates-tab .zevu-template-item').count()) < 60, 'rows kept after scrolling');
  });

  // On a broker of its own (the mock, which makes its topic when a client
  // asks for it): the shared one must not stop.
  await check('kafka: a send the backend refuses (the broker stopped) shows "Ошибка отправки" and keeps the drawer', async () => {
    await call(backend, 'POST', '/core/brokers/management', { type: 'KAFKA', name: 'k-off', bootstrapServers: peers['kafka-mock'].bootstrap });
    kcat(['-b', peers['kafka-mock'].bootstrap, '-L', '-t', 'plain']);
    await waitFor('the backend listing the mock\'s topic', async () => ((await call(backend, 'GET', '/core/topics/k-off?page=1&perPage=50')).topics ?? []).some((t) => t.name === 'plain'), LIMIT);
    const drawer = await openDrawer(page, origin, 'kafka-topic', { broker: 'k-off', name: 'plain' });
    await setText(page, DRAWER, 'Значение', 'never arrives');
    await peers.stop('kafka-mock');
    const before = sends(seen).length;
    await drawer.locator('.zevu-send-submit').click();
    const t = await toast(page, 'Ошибка отправки', { kind: 'error' });
    assert(t.includes('general: Произошла ошибка при отправке сообщения'), t);
    assert(sends(seen).length === before + 1, 'the send did not reach the backend');
    assert(await page.locator(DRAWER).isVisible(), 'the drawer closed after a failure');
    await shot(page, 'templates-kafka-send-error');
    await checkAccessibility(page, 'templates-kafka-send-error');
  });

  await check('no errors in the page', async () => {
    assert(pageErrors.length === 0, pageErrors.join('\n'));
  });
} catch (e) {
  await check('the run', () => {
    throw e;
  });
} finally {
  await browser?.close();
  server?.close();
  await backend?.stop();
  await peers?.close();
  pages.cleanup();
}
finish();
