// Browser test of the broker screens: the management list, the
// registration drawer of every family, the broker area's sidebar and the
// favourite star, in Debian's chromium against the built pages, the real
// backend and real servers on free loopback ports (redis-server,
// rabbitmq-server, nats-server, etcd, tarantool, the Kafka 4.3 broker
// shared by the run's programs (the CTest fixture kafka_shared) and our
// Jolokia fake for Artemis), started by the peer harness.
//
// Nothing here is skipped: without the backend, the peer starter or a
// server that comes up, the test fails with the reason. The environment is
// harness.mjs's; screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, assertSoon, backendBin, check, checkAccessibility, chooseOption, closeNotices, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, until, untilEqual, waitFor,
} from './harness.mjs';

const PEERS = ['redis', 'nats', 'etcd', 'tarantool', 'kafka-shared', 'jolokia', 'rabbitmq'];
// Health sweeps every 3 s: a stopped server shows as ERROR within seconds,
// and the sweeps that disable it after three failures leave time to look.
const SWEEP = '3s';

// ---- page helpers ----------------------------------------------------------

const field = (page, name) => page.locator(`.zevu-broker-drawer [data-field="${name}"]`);

async function fill(page, name, value) {
  const input = field(page, name).locator('input, textarea').first();
  await input.fill(String(value));
}

// A click in a list still opening (or closing, on a busy machine) may miss:
// choose again until the select shows the choice.
async function choose(page, name, label) {
  await chooseOption(page, field(page, name).locator('.ant-select').first(), label);
}

// The drawer's closing slide, made 3 s long.
const SLOW_DRAWER = '.zevu-broker-drawer .ant-drawer-content-wrapper, .zevu-broker-drawer .ant-drawer-mask { transition-duration: 3s !important; animation-duration: 3s !important; }';

/** Records, frame by frame until the drawer is hidden, the name its form shows. */
async function recordDrawerForm(page) {
  await page.evaluate(() => {
    const seen = [];
    window.__drawerNames = seen;
    const tick = () => {
      const wrap = document.querySelector('.zevu-broker-drawer .ant-drawer-content-wrapper');
      if (!wrap || getComputedStyle(wrap).display === 'none') return seen.push(null);
      const input = wrap.querySelector('[data-field="name"] input');
      seen.push(input ? input.value : '(no name field)');
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

/**
 * The form showed the broker's name in every frame until the drawer was
 * hidden. The recording notes the hidden drawer at the next frame after it
 * is hidden, and a busy machine draws that frame when it can: waited for.
 */
async function drawerFormKept(page, name) {
  const seen = await until('the recording to see the drawer closed', () => page.evaluate(() => window.__drawerNames), (s) => s.at(-1) === null)
    .catch((e) => {
      throw new Error(`the drawer did not close: ${e.message}`);
    });
  const shown = seen.slice(0, -1);
  const other = shown.filter((v) => v !== name);
  assert(shown.length > 0 && other.length === 0, `the form changed while the drawer closed (${shown.length} frames): ${[...new Set(other)]}`);
}

// ---- keyboard and labels ---------------------------------------------------

/** Every field of the open registration drawer is found by its label, and is the control of its own row. */
async function fieldsByLabel(page, what) {
  const drawer = page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper');
  const rows = drawer.locator('[data-field]');
  const n = await rows.count();
  const wrong = [];
  for (let i = 0; i < n; i++) {
    const row = rows.nth(i);
    const name = await row.getAttribute('data-field');
    const label = row.locator('.ant-form-item-label label');
    if ((await label.count()) === 0) {
      wrong.push(`${name}: no label`);
      continue;
    }
    const text = (await label.first().innerText()).trim();
    const found = drawer.getByLabel(text, { exact: true });
    const count = await found.count();
    if (count !== 1) {
      wrong.push(`${name}: "${text}" finds ${count} controls`);
      continue;
    }
    if (!(await found.evaluate((el, nm) => el.closest('[data-field]')?.getAttribute('data-field') === nm, name))) wrong.push(`${name}: "${text}" finds another row's control`);
  }
  assert(n > 0 && wrong.length === 0, `${what}: ${n} fields; by label:\n${wrong.join('\n')}`);
  return n;
}

const focused = (page, selector) => page.evaluate((sel) => !!document.activeElement?.closest(sel), selector);

/** Presses Tab (or Shift+Tab) until the focus is on what the selector names. */
async function tabTo(page, selector, { back = false, max = 120 } = {}) {
  for (let i = 0; i < max; i++) {
    if (await page.evaluate((sel) => !!document.activeElement?.matches(sel), selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`${back ? 'Shift+Tab' : 'Tab'} never reached ${selector}`);
}

/**
 * Presses a key until the open list's active option is the one named: the
 * element the selector names (a select's active option), or, for a menu
 * (`focus: true`), the entry that has the focus.
 */
async function arrowTo(page, active, text, { key = 'ArrowDown', max = 40, focus = false } = {}) {
  for (let i = 0; i < max; i++) {
    // A menu's focused entry, once the menu marks the same entry active
    // (the page answers a press when it can: waited for).
    const now = focus
      ? await until('a menu entry with the focus', () => page.evaluate((sel) => {
          const at = document.activeElement?.closest(sel);
          return at && at.classList.contains('ant-dropdown-menu-item-active') ? at.textContent ?? '' : '';
        }, active))
      : await page.locator(active).first().innerText().catch(() => '');
    if (now.trim() === text) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached "${text}"`);
}

/** Counts the mouse's own presses from now on (a key's click has no press and detail 0). */
async function countMouse(page) {
  await page.evaluate(() => {
    window.__mouse = [];
    for (const type of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu', 'wheel']) {
      addEventListener(type, (e) => {
        if (e.isTrusted && !(type === 'click' && e.detail === 0)) window.__mouse.push(type);
      }, true);
    }
  });
}

const tile = (page, name) => page.locator(`.zevu-broker-tile[data-broker="${name}"]`);

async function tileAction(page, name, label) {
  await tile(page, name).locator('.zevu-tile-actions').click();
  await page.locator('.zevu-tile-menu:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: label }).click();
}

async function openList(page, origin) {
  await page.goto(`${origin}/ui/management/brokers-list`);
  await page.locator('.zevu-broker-tiles').waitFor({ timeout: LIMIT });
  await page.waitForFunction(() => document.querySelector('.zevu-broker-tiles')?.getAttribute('aria-busy') === 'false', null, { timeout: LIMIT, polling: 100 });
}

async function submitDrawer(page) {
  const button = page.locator('.zevu-broker-drawer .ant-drawer-footer button.ant-btn-primary');
  await waitFor('the submit button to be enabled', () => button.isEnabled(), LIMIT);
  await button.click();
}

// What each family's drawer is filled with, from the running servers.
function families(peers) {
  const [redisHost, redisPort] = [peers.redis.host, peers.redis.port];
  return [
    {
      type: 'KAFKA', label: 'Kafka', name: 'orders-kafka',
      fill: async (page) => {
        await fill(page, 'name', 'orders-kafka');
        await fill(page, 'bootstrapServers', peers['kafka-shared'].bootstrap);
      },
    },
    {
      type: 'ARTEMIS', label: 'ActiveMQ / Artemis', name: 'audit-artemis',
      fill: async (page) => {
        await fill(page, 'name', 'audit-artemis');
        await fill(page, 'url', peers.jolokia.url);
        await fill(page, 'username', peers.jolokia.user);
        await fill(page, 'password', peers.jolokia.password);
      },
    },
    {
      type: 'RABBITMQ', label: 'RabbitMQ', name: 'orders-rabbit',
      fill: async (page) => {
        await fill(page, 'name', 'orders-rabbit');
        await fill(page, 'host', peers.rabbitmq.host);
        await fill(page, 'port', peers.rabbitmq.port);
        await fill(page, 'vhost', '/');
        await fill(page, 'managementPluginUrl', peers.rabbitmq.management);
        await fill(page, 'username', peers.rabbitmq.user);
        await fill(page, 'password', peers.rabbitmq.password);
      },
    },
    {
      type: 'REDIS', label: 'Redis', name: 'cache-redis',
      fill: async (page) => {
        await fill(page, 'name', 'cache-redis');
        await fill(page, 'url', `${redisHost}:${redisPort}`);
        await fill(page, 'password', peers.redis.password);
      },
    },
    {
      type: 'NATS', label: 'NATS', name: 'orders-nats',
      fill: async (page) => {
        await fill(page, 'name', 'orders-nats');
        await fill(page, 'url', peers.nats.url);
      },
    },
    {
      type: 'ETCD', label: 'ETCD', name: 'config-etcd',
      fill: async (page) => {
        await fill(page, 'name', 'config-etcd');
        await fill(page, 'host', peers.etcd.endpoint);
        await fill(page, 'timeout', 'PT10S');
      },
    },
    {
      type: 'TARANTOOL', label: 'Tarantool', name: 'orders-tarantool',
      fill: async (page) => {
        await fill(page, 'name', 'orders-tarantool');
        await fill(page, 'url', `${peers.tarantool.host}:${peers.tarantool.port}`);
        await fill(page, 'username', peers.tarantool.user);
        await fill(page, 'password', peers.tarantool.password);
      },
    },
  ];
}

const SECRETS = (peers) => [peers.redis.password, peers.rabbitmq.password, peers.tarantool.password, peers.jolokia.password, 'jaas-secret'];

/** Secrets must never reach the page's address or storage. */
async function noSecretsStored(page, peers) {
  const stored = await page.evaluate(() => JSON.stringify({ href: location.href, local: { ...localStorage }, session: { ...sessionStorage } }));
  for (const s of SECRETS(peers)) assert(!stored.includes(s), `a secret reached the address or the page's storage: ${stored}`);
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });

  const [peers, backend] = await Promise.all([startPeers(PEERS), startBackend({ STATISTIC_INTERVAL: SWEEP })]);
  console.log(`backend on port ${backend.port}; peers: ${PEERS.join(', ')}`);
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => /Content Security Policy|unsafe-eval/i.test(m.text()) && errors.push(m.text()));
  const secretsInConsole = [];
  page.on('console', (m) => SECRETS(peers).some((s) => m.text().includes(s)) && secretsInConsole.push(m.text()));
  // The interface in Russian, as the stored language says.
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const all = families(peers);

  try {
    await check('the empty list shows no tiles and a pager without pages; the sidebar says there is nothing', async () => {
      await openList(page, origin);
      await page.waitForURL(/page=1&perPage=15/, { timeout: LIMIT });
      assert((await tile(page, '').count()) === 0 && (await page.locator('.zevu-broker-tile').count()) === 0, 'tiles on an empty list');
      await page.locator('.zevu-brokers-pager').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-brokers-pager .ant-pagination-item:visible').count()) === 0, 'pages on an empty list');
      const tabs = await page.locator('.zevu-management-tabs .ant-tabs-tab').allInnerTexts();
      assert(JSON.stringify(tabs) === JSON.stringify(['Брокеры', 'Действия', 'Группы']), `tabs in a browser: ${tabs}`);
      await checkAccessibility(page, 'brokers-management-empty');
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('#broker-list', { hasText: 'Нет данных для отображения' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-broker-choose', { hasText: 'Выберите брокера для просмотра детальной информации' }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'brokers-area-empty');
    });

    await check('a broker of each family is registered through its drawer and verified against its server', async () => {
      await openList(page, origin);
      for (const f of all) {
        await page.locator('.zevu-add-broker').click();
        await page.locator('.zevu-broker-drawer .ant-drawer-title', { hasText: 'Добавить брокера' }).waitFor({ timeout: LIMIT });
        await choose(page, 'type', f.label);
        await f.fill(page);
        await settle(page);
        await page.screenshot({ path: join(artefacts, `brokers-drawer-${f.type.toLowerCase()}.png`) });
        await checkAccessibility(page, `brokers-drawer-${f.type.toLowerCase()}`);
        await fieldsByLabel(page, f.type);
        const before = seen.length;
        // Redis's drawer slides away slowly (for the half second the drawer allows), so that a screenshot catches it closing.
        const slow = f.type === 'REDIS' ? await page.addStyleTag({ content: SLOW_DRAWER }) : null;
        await recordDrawerForm(page);
        await submitDrawer(page);
        if (slow) {
          await page.waitForFunction(() => document.querySelector('.zevu-broker-drawer .ant-drawer-content-wrapper[class*="-leave"]'), null, { polling: 'raf', timeout: LIMIT });
          await page.screenshot({ path: join(artefacts, 'brokers-drawer-closing.png') });
        }
        const text = await toast(page, 'Брокер создан');
        assert(text.includes('Брокер создан'), `toast: ${text}`);
        await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
        await drawerFormKept(page, f.name);
        if (slow) await slow.evaluate((el) => el.remove());
        await tile(page, f.name).waitFor({ timeout: LIMIT });
        assert((await tile(page, f.name).getAttribute('data-enabled')) === 'true', `${f.name} is not enabled`);
        const add = seen.slice(before).find((s) => s === 'POST /core/brokers/management');
        const body = JSON.parse(bodies.get(add) ?? '{}');
        assert(body.type === f.type && body.name === f.name && !('verified' in body) && !('force' in body), `add body: ${JSON.stringify(body)}`);
        if (f.type === 'KAFKA') {
          for (const k of ['schemaRegistryProperties', 'ksqlDbProperties', 'kafkaConnectProperties']) assert(!(k in body), `Kafka body has ${k}`);
        }
        await closeNotices(page, { within: '.zevu-toast-success' });
      }
      const tiles = await page.locator('.zevu-broker-tile .zevu-tile-name').allInnerTexts();
      const names = all.map((f) => f.name).sort((a, b) => a.localeCompare(b));
      assert(JSON.stringify(tiles) === JSON.stringify(names), `tiles in name order: ${tiles}`);
      // The information popover shows no password, only its mask.
      await tile(page, 'cache-redis').locator('.zevu-tile-info').click();
      const info = await page.locator('.zevu-broker-info-popover:not(.ant-popover-hidden)').innerText();
      assert(info.includes('********') && !info.includes(peers.redis.password), `redis info: ${info}`);
      await checkAccessibility(page, 'brokers-info-popover');
      await page.keyboard.press('Escape');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'brokers-management-list.png'), fullPage: true });
      await checkAccessibility(page, 'brokers-management-list');
      await noSecretsStored(page, peers);
    });

    await check('a toast shown beside an open drawer covers none of it and takes none of its clicks', async () => {
      await openList(page, origin);
      await page.locator('.zevu-add-broker').click();
      await page.locator('.zevu-broker-drawer .ant-drawer-title', { hasText: 'Добавить брокера' }).waitFor({ timeout: LIMIT });
      // A name already taken: the backend refuses it, and the drawer stays open with its toast.
      const redis = all.find((f) => f.type === 'REDIS');
      await choose(page, 'type', redis.label);
      await redis.fill(page);
      await submitDrawer(page);
      // The refusal is expected: taken here, so that no later wait fails on it.
      await toast(page, 'already exist', { kind: 'error' });
      const notice = page.locator('.ant-notification-notice.zevu-toast-error');
      await settle(page);
      const drawer = await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').boundingBox();
      for (const box of await notice.evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()))) {
        assert(box.x + box.width <= drawer.x, `a toast (${box.x}–${box.x + box.width}) lies over the drawer (from ${drawer.x})`);
      }
      await page.screenshot({ path: join(artefacts, 'brokers-drawer-toast.png') });
      // The type selector's last option, down where the toasts stood, takes its click.
      await choose(page, 'type', 'Tarantool');
      await closeNotices(page);
      await page.locator('.zevu-broker-drawer .ant-drawer-footer button:not(.ant-btn-primary)').click();
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('a broker failing verification is stored disabled with "Брокер не прошел валидацию" and its error button', async () => {
      await page.locator('.zevu-add-broker').click();
      await choose(page, 'type', 'Redis');
      await fill(page, 'name', 'broken-redis');
      await fill(page, 'url', '127.0.0.1:1');
      await submitDrawer(page);
      const text = await toast(page, 'Брокер не прошел валидацию', { kind: 'info' });
      assert(text.includes('Произошла ошибка'), `toast: ${text}`);
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
      const t = tile(page, 'broken-redis');
      await t.waitFor({ timeout: LIMIT });
      assert((await t.getAttribute('data-enabled')) === 'false', 'the broken broker is enabled');
      await t.locator('.zevu-tile-error', { hasText: 'Ошибка' }).click();
      const error = await page.locator('.zevu-tile-error-popover:not(.ant-popover-hidden) .zevu-tile-error-text').innerText();
      assert(error.trim().length > 0, 'the error button shows no text');
      await page.screenshot({ path: join(artefacts, 'brokers-failed-verification.png') });
      await checkAccessibility(page, 'brokers-error-popover');
      await page.keyboard.press('Escape');
      // An update that fails verification keeps the drawer open.
      await tileAction(page, 'broken-redis', 'Изменить');
      await page.locator('.zevu-broker-drawer .ant-drawer-title', { hasText: 'Редактировать брокера' }).waitFor({ timeout: LIMIT });
      await fill(page, 'url', '127.0.0.1:2');
      await submitDrawer(page);
      const v = await toast(page, 'Ошибка валидации', { kind: 'info' });
      assert(v.includes('Брокер не прошел валидацию'), `update toast: ${v}`);
      assert(await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').isVisible(), 'the drawer closed after a failed update');
      await page.locator('.zevu-broker-drawer .ant-drawer-footer button', { hasText: 'Отмена' }).click();
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('a SASL_SSL Kafka broker edited to PLAINTEXT sends no SASL or TLS member, and its JAAS password never shows', async () => {
      const jaas = 'org.apache.kafka.common.security.plain.PlainLoginModule required username="svc" password="jaas-secret";';
      const made = await backend.call('POST', '/core/brokers/management', {
        type: 'KAFKA', name: 'secure-kafka', bootstrapServers: '127.0.0.1:1',
        securityProperties: { protocol: 'SASL_SSL', mechanismSasl: 'PLAIN', config: jaas, truststoreLocation: '/nowhere/trust.pem', truststorePassword: 'tp' },
      });
      assert(made.status === 200, `setup: ${JSON.stringify(made)}`);
      await openList(page, origin);
      await tile(page, 'secure-kafka').locator('.zevu-tile-info').click();
      const info = await page.locator('.zevu-broker-info-popover:not(.ant-popover-hidden)').innerText();
      assert(info.includes('SASL Конфигурация') && info.includes('password="********"') && !info.includes('jaas-secret'), `info: ${info}`);
      assert(info.includes('Truststore location') && !info.includes('tp\n'), `info: ${info}`);
      await page.keyboard.press('Escape');
      await tileAction(page, 'secure-kafka', 'Изменить');
      await field(page, 'securityProperties.mechanismSasl').waitFor({ timeout: LIMIT });
      // The stored JAAS text reaches the form with its password blanked.
      const config = await field(page, 'securityProperties.config').locator('textarea').inputValue();
      assert(!config.includes('jaas-secret'), `the form shows the JAAS password: ${config}`);
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'brokers-drawer-kafka-sasl-ssl.png') });
      await checkAccessibility(page, 'brokers-drawer-kafka-sasl-ssl');
      await fieldsByLabel(page, 'KAFKA SASL_SSL');
      await choose(page, 'securityProperties.protocol', 'PLAINTEXT');
      assert((await field(page, 'securityProperties.mechanismSasl').count()) === 0, 'SASL fields stayed');
      await fill(page, 'bootstrapServers', peers['kafka-shared'].bootstrap);
      const before = seen.length;
      await submitDrawer(page);
      await toast(page, 'Брокер обновлен');
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
      const put = seen.slice(before).find((s) => s === 'PUT /core/brokers/management');
      const body = bodies.get(put) ?? '';
      assert(body && !/mechanismSasl|"config"|protocolSsl|truststore|keystore/.test(body), `update body: ${body}`);
      assert(JSON.parse(body).securityProperties?.protocol === 'PLAINTEXT', `update body: ${body}`);
      const stored = (await backend.call('GET', '/core/brokers/management?search=secure-kafka')).body.brokers[0];
      // The backend keeps a stored JAAS text that an update leaves out (as it
      // keeps stored secrets), so only the protocol is compared here.
      assert(stored.securityProperties?.protocol === 'PLAINTEXT' && !stored.securityProperties?.mechanismSasl, `stored: ${JSON.stringify(stored)}`);
      assert(secretsInConsole.length === 0, `secrets in the console: ${secretsInConsole}`);
      await noSecretsStored(page, peers);
    });

    await check('copy, hide and show, and delete with a confirmation', async () => {
      await openList(page, origin);
      await tileAction(page, 'cache-redis', 'Скопировать');
      const dialog = page.locator('.zevu-copy-dialog .ant-modal');
      await dialog.locator('.ant-modal-title', { hasText: 'Копировать брокера' }).waitFor({ timeout: LIMIT });
      const ok = dialog.locator('.ant-modal-footer .ant-btn-primary');
      assert((await dialog.locator('#brokerName').inputValue()) === 'cache-redis', 'copy name not prefilled');
      assert(!(await ok.isEnabled()), 'copy enabled with the name unchanged');
      await dialog.locator('#brokerName').fill('cache-redis-copy');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'brokers-copy-dialog.png') });
      await checkAccessibility(page, 'brokers-copy-dialog');
      await ok.click();
      await toast(page, 'Брокер скопирован');
      await tile(page, 'cache-redis-copy').waitFor({ timeout: LIMIT });

      await tileAction(page, 'cache-redis-copy', 'Скрыть из панели');
      await toast(page, 'Брокер выключен');
      await waitFor('the copy to show as disabled', async () => (await tile(page, 'cache-redis-copy').getAttribute('data-enabled')) === 'false', LIMIT);
      // The sidebar's list follows once the backend has let the broker go (after the answer to the switch).
      let hidden = [];
      await waitFor('the sidebar\'s list to leave the hidden broker out', async () => {
        hidden = (await backend.call('GET', '/core/brokers')).body.map((b) => b.name);
        return !hidden.includes('cache-redis-copy');
      }, LIMIT).catch(() => {});
      assert(!hidden.includes('cache-redis-copy'), `a hidden broker in the sidebar's list: ${hidden}`);
      await tileAction(page, 'cache-redis-copy', 'Показать в панели');
      await toast(page, 'Брокер включен');
      await waitFor('the copy to show as enabled', async () => (await tile(page, 'cache-redis-copy').getAttribute('data-enabled')) === 'true', LIMIT);

      const deletes = () => seen.filter((s) => s.startsWith('DELETE /core/brokers/management/')).length;
      const d0 = deletes();
      await tileAction(page, 'cache-redis-copy', 'Удалить');
      const confirm = page.locator('.zevu-confirm');
      await confirm.waitFor({ timeout: LIMIT });
      const question = await confirm.locator('.ant-modal-confirm-content').innerText();
      assert(question === 'Вы уверены, что хотите удалить брокера “cache-redis-copy”?', `question: ${question}`);
      await checkAccessibility(page, 'brokers-delete-confirm');
      await confirm.locator('button', { hasText: 'Отмена' }).click();
      // The cancelled question must be gone before the next one opens: a click on its button while it
      // fades out would answer the old question, not the new one.
      await confirm.waitFor({ state: 'detached', timeout: LIMIT });
      assert(deletes() === d0, 'a cancelled delete was sent');
      await tileAction(page, 'cache-redis-copy', 'Удалить');
      await confirm.locator('button', { hasText: 'Подтвердить' }).click();
      await toast(page, 'Брокер удален');
      await tile(page, 'cache-redis-copy').waitFor({ state: 'detached', timeout: LIMIT });
      assert(deletes() === d0 + 1, 'delete not sent once');
    });

    await check('the list filters by search text and type in the address', async () => {
      await page.goto(`${origin}/ui/management/brokers-list?page=1&perPage=15`);
      await page.locator('.zevu-brokers-search input').fill('orders');
      await page.waitForURL(/search=orders/, { timeout: LIMIT });
      await waitFor('the search to apply', async () => (await page.locator('.zevu-broker-tile').count()) === 4, LIMIT);
      await page.locator('.zevu-brokers-type .ant-select-selector').click();
      await page.locator('.zevu-select-brokers-type:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="NATS"]').click();
      await page.waitForURL(/type=NATS/, { timeout: LIMIT });
      await waitFor('the type to apply', async () => (await page.locator('.zevu-broker-tile').allInnerTexts()).length === 1, LIMIT);
      assert((await page.locator('.zevu-broker-tile').getAttribute('data-broker')) === 'orders-nats', 'type filter');
    });

    await check('the type filter shows its label and its whole placeholder or type, in Russian and in English', async () => {
      const cut = (p) => p.evaluate(() => {
        const out = [];
        for (const el of document.querySelectorAll('.zevu-brokers-type .ant-select-selection-placeholder, .zevu-brokers-type .ant-select-selection-item, .zevu-brokers-type .zevu-select-label')) {
          // The text's own extent: past its box (an ellipsis) or under the arrow is cut.
          const range = document.createRange();
          range.selectNodeContents(el);
          const text = range.getBoundingClientRect();
          const box = el.getBoundingClientRect();
          const arrow = document.querySelector('.zevu-brokers-type .ant-select-arrow')?.getBoundingClientRect();
          const end = Math.min(box.right, arrow ? arrow.left : Infinity);
          if (el.scrollWidth > el.clientWidth || text.right > end) out.push(`"${el.textContent}" ends at ${Math.round(text.right)}, room to ${Math.round(end)}`);
        }
        return out;
      });
      const shown = (p) => p.locator('.zevu-brokers-type').innerText();
      await page.goto(`${origin}/ui/management/brokers-list?page=1&perPage=15`);
      await page.locator('.zevu-brokers-type .ant-select-selection-placeholder').waitFor({ timeout: LIMIT });
      assert((await shown(page)).replace(/\s+/g, ' ').trim() === 'Тип брокера Выберите брокера', `filter: ${await shown(page)}`);
      assert((await cut(page)).length === 0, `cut: ${await cut(page)}`);
      await page.locator('.zevu-filter-row').screenshot({ path: join(artefacts, 'brokers-type-filter-ru.png') });
      await page.goto(`${origin}/ui/management/brokers-list?page=1&perPage=15&type=ARTEMIS`);
      await page.locator('.zevu-brokers-type .ant-select-selection-item', { hasText: 'ActiveMQ / Artemis' }).waitFor({ timeout: LIMIT });
      assert((await cut(page)).length === 0, `cut: ${await cut(page)}`);
      await page.locator('.zevu-filter-row').screenshot({ path: join(artefacts, 'brokers-type-filter-artemis.png') });
      const en = await context.newPage();
      await en.route('**/core/user/settings/lang', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"lang":"EN"}' }));
      await en.goto(`${origin}/ui/management/brokers-list?page=1&perPage=15`);
      await en.locator('.zevu-brokers-type .ant-select-selection-placeholder', { hasText: 'Choose a broker' }).waitFor({ timeout: LIMIT });
      assert((await shown(en)).replace(/\s+/g, ' ').trim() === 'Broker type Choose a broker', `filter: ${await shown(en)}`);
      assert((await cut(en)).length === 0, `cut: ${await cut(en)}`);
      await en.locator('.zevu-filter-row').screenshot({ path: join(artefacts, 'brokers-type-filter-en.png') });
      await en.close();
    });

    await check('the broker area: a drag with the sidebar filtered stores the whole order', async () => {
      await page.goto(`${origin}/ui/brokers`);
      const items = page.locator('.zevu-sidebar-item');
      const names = async () => items.evaluateAll((els) => els.map((e) => e.getAttribute('data-broker')));
      const enabled = (await backend.call('GET', '/core/brokers/management')).body.brokers.filter((b) => b.enabled).map((b) => b.name).sort();
      await waitFor('the sidebar to list the enabled brokers', async () => JSON.stringify((await names()).sort()) === JSON.stringify(enabled), LIMIT);
      const full = await names();
      await page.screenshot({ path: join(artefacts, 'brokers-area.png') });
      await checkAccessibility(page, 'brokers-area');
      await page.locator('.zevu-sidebar-search input').fill('orders');
      await waitFor('the filter', async () => (await items.count()) === 4, LIMIT);
      const shown = await items.evaluateAll((els) => els.map((e) => e.getAttribute('data-broker')));
      const dragged = shown[3];
      const target = shown[0];
      const from = await page.locator(`.zevu-sidebar-item[data-broker="${dragged}"] .zevu-sidebar-item-head`).boundingBox();
      const to = await page.locator(`.zevu-sidebar-item[data-broker="${target}"] .zevu-sidebar-item-head`).boundingBox();
      const before = seen.length;
      bodies.delete('PUT /core/user/settings/brokers');
      const item = (n) => page.locator(`.zevu-sidebar-item[data-broker="${n}"]`);
      const style = (n, key) => item(n).evaluate((e, k) => e.style[k], key);
      // Each step waits for the page to take the previous one: a drag that
      // outruns a slow page is dropped on nothing.
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 12, { steps: 4 });
      await waitFor('the drag to start', async () => (await style(dragged, 'opacity')) === '0.6', LIMIT);
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
      // Over the target, the item there makes room; a small move asks again
      // where the pointer is, should the page have measured late.
      let nudge = 0;
      await waitFor('the target to make room', async () => {
        if (/translate3d\(0px, [1-9]/.test(await style(target, 'transform'))) return true;
        await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2 + (nudge++ % 2 ? 1 : -1));
        return false;
      }, LIMIT);
      await page.mouse.up();
      // The request is noted when it starts, its body once it has come.
      await waitFor('the order to be stored', () => seen.slice(before).includes('PUT /core/user/settings/brokers') && bodies.has('PUT /core/user/settings/brokers'), LIMIT);
      const stored = JSON.parse(bodies.get('PUT /core/user/settings/brokers'));
      const expected = full.filter((n) => n !== dragged);
      expected.splice(full.indexOf(target), 0, dragged);
      assert(JSON.stringify(stored) === JSON.stringify(expected), `stored ${JSON.stringify(stored)}, expected ${JSON.stringify(expected)} from ${JSON.stringify(full)}`);
      await page.locator('.zevu-sidebar-search input').fill('');
      await waitFor('the whole list in the new order', async () => JSON.stringify(await names()) === JSON.stringify(expected), LIMIT);
      // The page has sent the order; the backend holds it once it has answered.
      await untilEqual('the backend\'s order', async () => (await backend.call('GET', '/core/user/settings/brokers')).body, expected);
    });

    await check('a NATS stream is starred and unstarred from its list', async () => {
      const made = await backend.call('POST', '/core/nats/streams/orders-nats', { name: 'orders-stream', config: { subjects: ['orders.>'] } });
      assert(made.status === 200, `setup: ${JSON.stringify(made)}`);
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('.zevu-sidebar-item[data-broker="orders-nats"] .zevu-sidebar-item-head').click();
      await page.locator('.zevu-sidebar-item[data-broker="orders-nats"] [data-entry="all-streams"]').click();
      await page.waitForURL(/\/ui\/brokers\/nats\/orders-nats\/all-streams$/, { timeout: LIMIT });
      let title = '';
      await waitFor('the broker title', async () => (title = await page.locator('.zevu-broker-title').innerText()) === 'Брокер orders-nats', LIMIT)
        .catch(() => assert(false, `title: ${title}`));
      const star = page.locator('.zevu-nats-streams tr', { hasText: 'orders-stream' }).locator('.zevu-favorite-cell');
      await star.waitFor({ timeout: LIMIT });
      assert((await star.getAttribute('data-favorite')) === 'false', 'starred before the click');
      await star.click();
      await toast(page, 'Поток добавлен в избранное');
      await waitFor('the star to fill', async () => (await star.getAttribute('data-favorite')) === 'true', LIMIT);
      const favs = (await backend.call('GET', '/core/favorites')).body;
      assert(favs.length === 1 && favs[0].resourceName === 'orders-stream' && favs[0].type === 'STREAM' && favs[0].brokerType === 'NATS', `favourites: ${JSON.stringify(favs)}`);
      await page.screenshot({ path: join(artefacts, 'brokers-area-nats-streams.png') });
      await checkAccessibility(page, 'nats-streams');
      // And off again from the keyboard.
      await star.focus();
      await page.keyboard.press('Enter');
      await toast(page, 'Поток удален из избранного');
      await waitFor('the star to empty', async () => (await star.getAttribute('data-favorite')) === 'false', LIMIT);
      assert((await backend.call('GET', '/core/favorites')).body.length === 0, 'the favourite stayed');
    });

    await check('management inside the shell: two tabs, and the groups page by address is refused as the backend keeps no groups', async () => {
      const shell = await context.newPage();
      await shell.addInitScript(`window.__ZEVU_SHELL__ = { invoke: (c) => Promise.resolve(c === 'get_app_version' ? '5.2633.15' : null) };`);
      await shell.goto(`${origin}/index.html#/ui/management/brokers-list`);
      await shell.locator('.zevu-management-tabs').waitFor({ timeout: LIMIT });
      const tabs = await shell.locator('.zevu-management-tabs .ant-tabs-tab').allInnerTexts();
      assert(JSON.stringify(tabs) === JSON.stringify(['Брокеры', 'Действия']), `tabs in the shell: ${tabs}`);
      await checkAccessibility(shell, 'management-shell');
      await shell.goto(`${origin}/index.html#/ui/management/management-groups`);
      await shell.locator('.zevu-status-403', { hasText: 'У вас нет необходимых прав для доступа к странице' }).waitFor({ timeout: LIMIT });
      await shell.close();
    });

    await check('groups: the filter reaches the read; a failed create keeps the drawer and what was typed, a stored one closes it; a refused edit sent the trimmed name and shows the refusal page', async () => {
      // The backend of this desktop keeps no groups and refuses them with 403
      // (the check above, and the edit below, meet that refusal). The list
      // read and the create are answered here instead: the first create with
      // a failure, the second as stored.
      const listed = [];
      const created = [];
      const GROUPS = /\/core\/groups(\?.*)?$/;
      await page.route(GROUPS, (route) => {
        const req = route.request();
        if (req.method() === 'GET') {
          listed.push(req.url());
          // Broker 1 is the first one registered above, orders-kafka.
          return route.fulfill({ json: [{ id: 7, name: 'Ops', users: [{ id: 1, login: 'zevu-user' }], brokers: [1] }] });
        }
        if (req.method() === 'POST') {
          created.push(req.postDataJSON());
          return created.length === 1
            ? route.fulfill({ status: 409, json: { message: 'Группа с таким именем уже существует' } })
            : route.fulfill({ json: { id: 8, ...req.postDataJSON() } });
        }
        return route.continue();
      });
      try {
        await page.goto(`${origin}/ui/management/management-groups?search=Op`);
        const table = page.locator('.zevu-groups-table');
        await table.locator('tr', { hasText: 'orders-kafka' }).waitFor({ timeout: LIMIT });
        assert(listed.some((u) => new URL(u).searchParams.get('search') === 'Op'), `the read did not carry the search: ${listed}`);
        const row = await table.locator('tr', { hasText: 'Ops' }).innerText();
        assert(row.includes('zevu-user') && row.includes('orders-kafka'), `the row names no user or broker: ${row}`);
        await settle(page);
        await page.screenshot({ path: join(artefacts, 'management-groups.png') });
        await checkAccessibility(page, 'management-groups');

        const drawer = page.locator('.zevu-group-drawer .ant-drawer-content-wrapper');
        const submit = page.locator('.zevu-group-drawer .ant-drawer-footer .ant-btn-primary');
        await page.locator('.zevu-add-group').click();
        // One fill is one change, as a paste is.
        await page.locator('#groupName').fill('  Night shift  ');
        await submit.click();
        const failed = await toast(page, 'Группа с таким именем уже существует', { kind: 'error' });
        assert(failed.includes('409'), `failure toast: ${failed}`);
        assert(created.length === 1 && created[0].name === 'Night shift', `create body: ${JSON.stringify(created)}`);
        assert(await drawer.isVisible(), 'the drawer closed after a failed create');
        assert((await page.locator('#groupName').inputValue()) === '  Night shift  ', 'the typed name was reset');
        await checkAccessibility(page, 'management-group-drawer');
        await submit.click();
        await toast(page, 'Группа успешно создана');
        await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
        // Opened again, the drawer starts empty.
        await page.locator('.zevu-add-group').click();
        await assertSoon(async () => (await page.locator('#groupName').inputValue()) === '', 'the drawer kept the stored name');
        await page.locator('.zevu-group-drawer .ant-drawer-footer button', { hasText: 'Отмена' }).click();
        await drawer.waitFor({ state: 'hidden', timeout: LIMIT });

        await table.locator('tr', { hasText: 'Ops' }).locator('button[aria-label]').click();
        await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Изменить' }).click();
        await assertSoon(async () => (await page.locator('#groupName').inputValue()) === 'Ops', 'the edit drawer lacks the stored name');
        await page.locator('#groupName').fill('  Ops team  ');
        await submit.click();
        await page.locator('.zevu-status-403', { hasText: 'У вас нет необходимых прав для доступа к странице' }).waitFor({ timeout: LIMIT });
        const body = JSON.parse(bodies.get('PUT /core/groups/7') ?? '{}');
        assert(body.name === 'Ops team' && JSON.stringify((body.users ?? []).map((u) => u.id)) === '[1]' && JSON.stringify(body.brokers) === '[1]', `update body: ${JSON.stringify(body)}`);
        assert((await page.locator('.zevu-toast-error', { hasText: '403' }).count()) === 0, 'a 403 shown as a toast');
      } finally {
        await page.unroute(GROUPS);
      }
    });

    await check('drawers, dialogs, menus and popovers take the focus, Escape closes them, and the focus goes back to what opened them', async () => {
      await openList(page, origin);
      const escape = async (what, open, from) => {
        await page.keyboard.press('Escape');
        await open.waitFor({ state: 'hidden', timeout: LIMIT });
        await waitFor(`the focus back on ${from} after ${what}`, () => focused(page, from), LIMIT);
      };
      // The registration drawer.
      await page.locator('.zevu-add-broker').focus();
      await page.keyboard.press('Enter');
      const drawer = page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper');
      await drawer.waitFor({ timeout: LIMIT });
      await waitFor('the focus in the drawer', () => focused(page, '.zevu-broker-drawer'), LIMIT);
      await escape('the drawer', drawer, '.zevu-add-broker');
      // A tile's menu: its entries from the keyboard, and what they open.
      const actions = `.zevu-broker-tile[data-broker="cache-redis"] .zevu-tile-actions`;
      const menu = page.locator('.zevu-tile-menu:not(.ant-dropdown-hidden)');
      const openEntry = async (label) => {
        await page.locator(actions).focus();
        await page.keyboard.press('Enter');
        await menu.waitFor({ timeout: LIMIT });
        await waitFor('the focus in the menu', () => focused(page, '.zevu-tile-menu'), LIMIT);
        await arrowTo(page, '.zevu-tile-menu:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', label, { focus: true });
        await page.keyboard.press('Enter');
      };
      await page.locator(actions).focus();
      await page.keyboard.press('Enter');
      await menu.waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'brokers-tile-menu');
      await escape('the menu', menu, actions);
      await openEntry('Скопировать');
      const dialog = page.locator('.zevu-copy-dialog .ant-modal');
      await dialog.waitFor({ timeout: LIMIT });
      await waitFor('the focus in the copy dialog', () => focused(page, '.zevu-copy-dialog'), LIMIT);
      await escape('the copy dialog', dialog, actions);
      await openEntry('Изменить');
      await drawer.waitFor({ timeout: LIMIT });
      await waitFor('the focus in the edit drawer', () => focused(page, '.zevu-broker-drawer'), LIMIT);
      await escape('the edit drawer', drawer, actions);
      const deletes = seen.filter((x) => x.startsWith('DELETE ')).length;
      await openEntry('Удалить');
      const confirm = page.locator('.zevu-confirm');
      await confirm.waitFor({ timeout: LIMIT });
      await waitFor('the focus in the confirmation', () => focused(page, '.zevu-confirm'), LIMIT);
      await escape('the confirmation', confirm, actions);
      assert(seen.filter((x) => x.startsWith('DELETE ')).length === deletes, 'Escape deleted the broker');
      // The information popover.
      const info = `.zevu-broker-tile[data-broker="cache-redis"] .zevu-tile-info`;
      await page.locator(info).focus();
      await page.keyboard.press('Enter');
      const popover = page.locator('.zevu-broker-info-popover:not(.ant-popover-hidden)');
      await popover.waitFor({ timeout: LIMIT });
      await escape('the information popover', popover, info);
      // The user menu.
      await page.locator('.zevu-user-menu').focus();
      await page.keyboard.press('Enter');
      const user = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu');
      await user.waitFor({ timeout: LIMIT });
      await waitFor('the focus in the user menu', () => page.evaluate(() => !!document.activeElement?.closest('.ant-dropdown')), LIMIT);
      await escape('the user menu', user, '.zevu-user-menu');
    });

    await check('keyboard only: a Redis broker is registered, opened from the sidebar, and the list reached again, without a mouse event', async () => {
      await openList(page, origin);
      await countMouse(page);
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await tabTo(page, '.zevu-add-broker');
      await page.keyboard.press('Enter');
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ timeout: LIMIT });
      await tabTo(page, '.zevu-broker-drawer #type');
      await page.keyboard.press('ArrowDown');
      await arrowTo(page, '.zevu-select-type:not(.ant-select-dropdown-hidden) .ant-select-item-option-active', 'Redis');
      await page.keyboard.press('Enter');
      // Each field reached by Tab is the one its label names.
      for (const [label, value] of [['Имя', 'keys-redis'], ['URL', `${peers.redis.host}:${peers.redis.port}`], ['Пароль', peers.redis.password]]) {
        const id = await page.locator('.zevu-broker-drawer').getByLabel(label, { exact: true }).getAttribute('id');
        await tabTo(page, `.zevu-broker-drawer [id="${id}"]`);
        await page.keyboard.type(value);
      }
      await checkAccessibility(page, 'keyboard-drawer-redis');
      await tabTo(page, '.zevu-broker-drawer .ant-drawer-footer .ant-btn-primary');
      await page.keyboard.press('Enter');
      await toast(page, 'Брокер создан');
      await page.locator('.zevu-broker-drawer .ant-drawer-content-wrapper').waitFor({ state: 'hidden', timeout: LIMIT });
      await tile(page, 'keys-redis').waitFor({ timeout: LIMIT });
      await waitFor('the focus back on "Добавить брокера"', () => focused(page, '.zevu-add-broker'), LIMIT);
      // To the broker area by the side menu, and down the sidebar to the new broker.
      await tabTo(page, 'a[data-menu="/ui/brokers"]', { back: true });
      await page.keyboard.press('Enter');
      await page.waitForURL(/\/ui\/brokers$/, { timeout: LIMIT });
      const head = '.zevu-sidebar-item[data-broker="keys-redis"] .zevu-sidebar-item-head';
      await page.locator(head).waitFor({ timeout: LIMIT });
      await waitFor('keys-redis to run', async () => (await page.locator('.zevu-sidebar-item[data-broker="keys-redis"]').getAttribute('data-status')) === 'RUNNING', LIMIT);
      await tabTo(page, '.zevu-sidebar-item-head');
      // Arrows move between the brokers; Enter opens the menu; down to its first entry.
      await arrowTo(page, '.zevu-sidebar-item-head:focus .zevu-sidebar-name', 'keys-redis');
      await page.keyboard.press('Enter');
      await waitFor('Enter to open the menu', async () => (await page.locator(head).getAttribute('aria-expanded')) === 'true');
      await page.keyboard.press('ArrowDown');
      await waitFor('ArrowDown to reach the first entry', () => focused(page, '.zevu-sidebar-item[data-broker="keys-redis"] [data-entry="broker"]'));
      await page.keyboard.press('Enter');
      await page.waitForURL(/\/ui\/brokers\/redis\/keys-redis\/broker$/, { timeout: LIMIT });
      await page.locator('.zevu-broker-title', { hasText: 'Брокер keys-redis' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'keyboard-broker-page.png') });
      await checkAccessibility(page, 'keyboard-broker-page');
      // ArrowLeft from the entry back to its broker, and Enter closes the menu.
      await page.keyboard.press('ArrowLeft');
      await waitFor('ArrowLeft to go back to the broker', () => focused(page, head));
      await page.keyboard.press('Enter');
      await waitFor('Enter to close the menu', async () => (await page.locator(head).getAttribute('aria-expanded')) === 'false');
      // Back to the list.
      await tabTo(page, 'a[data-menu="/ui/management"]', { back: true });
      await page.keyboard.press('Enter');
      await tile(page, 'keys-redis').waitFor({ timeout: LIMIT });
      const mouse = await page.evaluate(() => window.__mouse);
      assert(mouse.length === 0, `mouse events: ${mouse}`);
    });

    await check('stopping redis-server turns its dot offline and refuses its menu, without a reload', async () => {
      await page.goto(`${origin}/ui/brokers`);
      const item = page.locator('.zevu-sidebar-item[data-broker="cache-redis"]');
      await item.waitFor({ timeout: LIMIT });
      await waitFor('cache-redis to run', async () => (await item.getAttribute('data-status')) === 'RUNNING', LIMIT);
      await item.locator('.zevu-sidebar-item-head').click();
      await item.locator('[data-entry="broker"]').waitFor({ timeout: LIMIT });
      let loads = 0;
      page.on('load', () => loads++);
      const url = page.url();
      await peers.stop('redis');
      await waitFor('the offline dot', async () => (await item.getAttribute('data-status')) === 'ERROR', LIMIT);
      assert((await item.locator('.zevu-status-dot').getAttribute('class')).includes('zevu-status-offline'), 'dot colour');
      // The entry is greyed (aria-disabled) but still answers a click with the refusal.
      await item.locator('[data-entry="broker"]').click({ force: true });
      const text = await toast(page, 'Брокер недоступен', { kind: 'error' });
      assert(text.includes('Пожалуйста, попробуйте позже'), `toast: ${text}`);
      assert(page.url() === url && loads === 0, `navigated or reloaded: ${page.url()} after ${loads} loads`);
      await page.screenshot({ path: join(artefacts, 'brokers-area-offline.png') });
      await checkAccessibility(page, 'brokers-area-offline');
    });

    await check('the dark theme: the broker list, a registration drawer and the broker area pass the accessibility check', async () => {
      const dark = await context.newPage();
      await dark.route('**/core/user/settings/theme', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"theme":"DARK"}' }));
      try {
        await openList(dark, origin);
        await dark.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: LIMIT, polling: 100 });
        await checkAccessibility(dark, 'dark-brokers-management-list');
        await dark.locator('.zevu-add-broker').click();
        await choose(dark, 'type', 'Kafka');
        await fill(dark, 'name', 'not-stored');
        await checkAccessibility(dark, 'dark-brokers-drawer-kafka');
        await dark.screenshot({ path: join(artefacts, 'dark-brokers-drawer-kafka.png') });
        await dark.keyboard.press('Escape');
        await dark.goto(`${origin}/ui/brokers`);
        await dark.locator('.zevu-sidebar-item').first().waitFor({ timeout: LIMIT });
        await dark.locator('.zevu-sidebar-item-head').first().click();
        await checkAccessibility(dark, 'dark-brokers-area');
        await dark.screenshot({ path: join(artefacts, 'dark-brokers-area.png') });
      } finally {
        await dark.evaluate(() => localStorage.removeItem('theme')).catch(() => {});
        await dark.close();
      }
    });

    await check('no page error and no policy refusal on the way', async () => {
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
