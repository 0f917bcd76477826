// Browser test of the update cards: Debian's chromium driven by playwright-core
// against the built pages, with a stand-in for the shell's bridge whose
// updater the test scripts step by step. Every card is kept as a screenshot.
//
//   ZEVU_WEB_DIST   built pages (default: ../../dist)
//   ZEVU_ARTEFACTS  where screenshots go (default: <checkout>/build/test-artefacts/web)
//   ZEVU_CHROMIUM   browser (default: /usr/bin/chromium)
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { checkAccessibility, assertSoon } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const checkout = resolve(web, '../../..');
const dist = resolve(process.env.ZEVU_WEB_DIST || join(web, 'dist'));
const artefacts = resolve(process.env.ZEVU_ARTEFACTS || join(checkout, 'build/test-artefacts/web'));
const chromiumBin = process.env.ZEVU_CHROMIUM || '/usr/bin/chromium';
// How long a check waits for what the page must come to show: generous, as
// a busy two-core machine may take many seconds. Only a failing check waits
// this long; the page's own time is the test's clock, never this.
const LIMIT = 120000;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml' };

// The built pages; the backend's operations answer 500 as unimplemented ones do.
function startServer() {
  const server = http.createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path.startsWith('/core/') || path === '/health') {
      res.writeHead(500, { 'Content-Type': 'application/json' });
      return res.end('{"error":"operation not implemented"}');
    }
    let file = resolve(dist, `.${path}`);
    if (!(file + sep).startsWith(dist + sep) && file !== dist) return res.writeHead(403).end();
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  server.on('upgrade', (req, socket) => socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'));
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

// The shell's bridge with an updater that the test drives: each updater call
// waits for the test to settle it through window.__settle(name, value, ok).
const BRIDGE = `
  (() => {
    const listeners = new Map();
    const waiting = new Map();
    window.__calls = [];
    window.__pending = () => [...waiting.keys()];
    window.__settle = (name, value, ok = true) => {
      const w = waiting.get(name);
      if (!w) throw new Error('nothing waits for ' + name);
      waiting.delete(name);
      ok ? w.resolve(value) : w.reject(value);
    };
    window.__emit = (event, payload) => listeners.get(event)?.(payload);
    const wait = (name) => new Promise((resolve, reject) => waiting.set(name, { resolve, reject }));
    window.__ZEVU_SHELL__ = {
      invoke(command, args) {
        window.__calls.push([command, args]);
        if (command === 'get_app_version') return Promise.resolve('5.2633.15');
        if (command === 'plugin:updater|check') return wait('check');
        if (command === 'plugin:updater|download') { window.__downloadEvent = args.event; return wait('download'); }
        if (command === 'plugin:updater|install') return wait('install');
        return Promise.resolve(null);
      },
      listen(event, handler) {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    };
  })();`;

const results = [];
async function check(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    results.push(true);
    console.log(`ok   ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    results.push(false);
    console.log(`FAIL ${name}\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
  }
}
function assert(cond, message) {
  if (!cond) throw new Error(message);
}

async function openShellPage(context, origin) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(BRIDGE);
  // The page's timers run on a clock the test moves by hand: it stands still
  // from the start, so a slow load never lets the first timed check in early.
  // A test resumes it where time should flow.
  // (The installed clock flows until pauseAt, which can only move it
  // forward: the pause lies a minute ahead, before the page has any timer.)
  const installed = new Date('2026-12-01T08:00:00Z');
  const start = new Date(installed.getTime() + 60000);
  await page.clock.install({ time: installed });
  await page.clock.pauseAt(start);
  await page.goto(`${origin}/index.html#/`);
  // The page needs a few of its own timers to draw itself: move its clock in
  // small steps until the side menu is there, so that only the time the page
  // itself waited has passed for it, however slow the machine is.
  // Each step first gives the page real time to draw what it can without a
  // timer, so the page's clock moves by the timers it waits for, not by how
  // slow the machine is.
  const menu = page.locator('nav.zevu-side-menu');
  const deadline = Date.now() + 2 * LIMIT;
  while ((await menu.count()) === 0) {
    assert(Date.now() < deadline, `the side menu did not appear within ${(2 * LIMIT) / 1000} s`);
    if (await menu.waitFor({ timeout: 250 }).then(() => true, () => false)) break;
    await page.clock.runFor(20);
  }
  const waited = (await page.evaluate(() => Date.now())) - start.getTime();
  assert(waited < 1000, `the page took ${waited} ms of its own time to draw`);
  return { page, errors };
}

// Stops the flowing clock a moment from now. On a busy machine the moment
// can pass before the pause reaches the page (pauseAt only moves forward):
// then it is taken again from the page's new time.
async function pauseSoon(page) {
  for (let attempt = 0; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(new Date(now + 1000));
      return;
    } catch (e) {
      if (attempt >= 5 || !String(e).includes('fast-forward to the past')) throw e;
    }
  }
}
const calls = (page, command) => page.evaluate((c) => window.__calls.filter((x) => x[0] === c).length, command);
const waitPending = (page, name) => page.waitForFunction((n) => window.__pending().includes(n), name, { timeout: LIMIT });
// The card is checked for accessibility too, unless the page's clock stands
// still (axe-core waits on timers): that card is checked again later.
const shot = async (page, name, { axe = true } = {}) => {
  // The cards slide in (0.26 s of the page's own drawing, however slow the machine).
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: LIMIT });
  await page.screenshot({ path: join(artefacts, name), clip: { x: 400, y: 0, width: 640, height: 420 } });
  if (axe) await checkAccessibility(page, name.replace(/\.png$/, ''));
};

async function main() {
  if (!existsSync(join(dist, 'index.html'))) {
    console.log(`the built pages are missing in ${dist}: run npm run build first`);
    process.exit(1);
  }
  mkdirSync(artefacts, { recursive: true });
  const server = await startServer();
  const origin = `http://127.0.0.1:${server.address().port}`;
  // Each check has a browser of its own (a fresh profile): a page's clock
  // belongs to its browser context, so one check's clock never reaches the next.
  const opened = [];
  const openContext = async () => {
    const profile = mkdtempSync(join(tmpdir(), 'zevu-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumBin,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      viewport: { width: 1440, height: 900 },
      locale: 'ru-RU',
    });
    context.setDefaultTimeout(LIMIT);
    context.setDefaultNavigationTimeout(LIMIT);
    opened.push({ context, profile });
    return context;
  };
  try {
    await check('check, offer, download with progress, ready, a failed install and its retry', async () => {
      const context = await openContext();
      const { page, errors } = await openShellPage(context, origin);
      // Typing in a field: Ctrl+Shift+U is left to the field.
      await page.evaluate(() => {
        const input = document.createElement('input');
        input.id = 'typing';
        document.body.appendChild(input);
      });
      await page.locator('#typing').focus();
      await page.keyboard.press('Control+Shift+U');
      assert((await calls(page, 'plugin:updater|check')) === 0, 'a check started while typing');
      await page.locator('#typing').blur();
      await page.evaluate(() => document.getElementById('typing').remove());
      await page.clock.resume();

      await page.keyboard.press('Control+Shift+U');
      await waitPending(page, 'check');
      await page.locator('[data-card="update-checking"]', { hasText: 'Проверка обновлений...' }).waitFor({ timeout: LIMIT });
      await shot(page, 'update-checking.png');
      await page.evaluate(() => window.__settle('check', { rid: 1, version: '5.2634.0', currentVersion: '5.2633.15', date: '2026-12-01T00:00:00Z', body: '   ', rawJson: {} }));
      const card = page.locator('[data-card="update-available"]');
      await card.waitFor({ timeout: LIMIT });
      assert((await page.locator('[data-card="update-checking"]').count()) === 0, 'the checking card stayed');
      assert((await card.locator('.zevu-update-pill').innerText()) === 'v5.2634.0', 'version pill');
      assert((await card.locator('.zevu-update-title').innerText()) === 'Доступно обновление!', 'title');
      const toggle = card.locator('.zevu-update-toggle');
      assert((await toggle.getAttribute('aria-label')) === 'Развернуть', 'the card starts closed');
      await shot(page, 'update-available-closed.png');
      await toggle.click();
      await assertSoon(async () => (await toggle.getAttribute('aria-label')) === 'Свернуть', 'the card opened');
      await assertSoon(async () => (await card.locator('.zevu-update-date').innerText()) === '1 декабря 2026 г.', 'release date');
      await assertSoon(async () => (await card.locator('.zevu-update-notes').innerText()) === 'Включает улучшения производительности и исправления ошибок.', 'blank notes show the default');
      await shot(page, 'update-available.png');

      // Offered: neither the shortcut, the first timer nor the hourly one checks again.
      await page.keyboard.press('Control+Shift+U');
      await page.clock.fastForward(6000);
      await page.clock.fastForward('01:00:00');
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      assert((await calls(page, 'plugin:updater|check')) === 1, 'a second check started while an update is offered');

      // Two quick clicks start one download, after the 420 ms pause.
      const button = card.locator('.zevu-update-button');
      await pauseSoon(page);
      try {
        await button.click();
        await button.click({ force: true }).catch(() => {});
        assert((await button.innerText()).includes('Загрузка обновления...'), 'the button shows the pause');
        await page.clock.runFor(400);
        assert((await calls(page, 'plugin:updater|download')) === 0, 'the download started before 420 ms');
        await page.clock.runFor(30);
      } finally {
        await page.clock.resume();
      }
      await waitPending(page, 'download');
      assert((await calls(page, 'plugin:updater|download')) === 1, 'two downloads');
      const progress = page.locator('[data-card="update-downloading"]');
      await progress.waitFor({ timeout: LIMIT });
      assert((await progress.locator('.zevu-update-percent').innerText()) === '0%', 'starts at 0 %');
      await page.evaluate(() => {
        const e = window.__downloadEvent;
        window.__emit(e, { event: 'Started', data: { contentLength: 1000 } });
        window.__emit(e, { event: 'Progress', data: { chunkLength: 250 } });
        window.__emit(e, { event: 'Progress', data: { chunkLength: 250 } });
      });
      // The card redraws a download's progress at most every 150 ms of the
      // page's own clock: moved past that, the next event is drawn.
      await page.clock.fastForward(200);
      await page.evaluate(() => window.__emit(window.__downloadEvent, { event: 'Progress', data: { chunkLength: 125 } }));
      await progress.locator('.zevu-update-percent', { hasText: '63%' }).waitFor({ timeout: LIMIT });
      await shot(page, 'update-downloading.png');
      await page.evaluate(() => window.__emit(window.__downloadEvent, { event: 'Finished' }));
      await progress.locator('.zevu-update-title', { hasText: 'Загрузка завершена' }).waitFor({ timeout: LIMIT });
      assert((await progress.locator('.zevu-update-percent').innerText()) === '100%', 'finished shows 100 %');
      await page.evaluate(() => window.__settle('download', 101));
      const ready = page.locator('[data-card="update-ready-to-install"]');
      await ready.waitFor({ timeout: LIMIT });
      assert((await ready.innerText()).includes('Обновление скачано.') && (await ready.innerText()).includes('Установить сейчас? Будет перезапуск.'), 'ready texts');
      assert((await page.locator('[data-card="update-downloading"]').count()) === 0, 'the progress card stayed');
      await shot(page, 'update-ready.png');

      await ready.locator('.zevu-update-button').click();
      await page.locator('[data-card="update-installing"]', { hasText: 'Установка обновления...' }).waitFor({ timeout: LIMIT });
      await shot(page, 'update-installing.png');
      await page.evaluate(() => window.__settle('install', new Error('cannot put the update in place'), false));
      await ready.locator('.zevu-update-error-text', { hasText: 'cannot put the update in place' }).waitFor({ timeout: LIMIT });
      await shot(page, 'update-ready-failed.png');
      await ready.locator('.zevu-update-button').click();
      await waitPending(page, 'install');
      assert((await calls(page, 'plugin:updater|download')) === 1, 'a retry downloaded again');
      await page.evaluate(() => window.__settle('install', null));
      await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'relaunch_after_update'), null, { timeout: LIMIT });
      const installs = await page.evaluate(() => window.__calls.filter((c) => c[0] === 'plugin:updater|install').map((c) => c[1]));
      assert(JSON.stringify(installs[1]) === '{"rid":1,"bytesRid":101}', `install arguments ${JSON.stringify(installs)}`);
      assert(errors.length === 0, `page errors: ${errors}`);
      await page.close();
    });

    await check('the first check at 5 s fails: the error card closes after 5 s; then checks every 60 minutes', async () => {
      const context = await openContext();
      const { page } = await openShellPage(context, origin);
      await page.clock.runFor(4900);
      assert((await calls(page, 'plugin:updater|check')) === 0, 'a check before 5 s');
      await page.clock.runFor(200);
      await waitPending(page, 'check');
      // The page's time stands still while the card is looked at.
      await pauseSoon(page);
      const error = page.locator('[data-card="update-error"]');
      try {
        await page.evaluate(() => window.__settle('check', 'the update server answered 500', false));
        await error.waitFor({ timeout: LIMIT });
        const text = await error.innerText();
        assert(text.includes('Ошибка: Ошибка проверки обновлений'), `error card: ${text}`);
        await shot(page, 'update-error.png', { axe: false });
        await page.clock.runFor(4900);
        assert((await error.count()) === 1, 'the error card closed before 5 s');
        await page.clock.runFor(200);
        assert((await error.count()) === 0, 'the error card stayed after 5 s');
      } finally {
        await page.clock.resume();
      }
      // Idle again: the shortcut checks.
      await page.keyboard.press('Control+Shift+U');
      await waitPending(page, 'check');
      await page.evaluate(() => window.__settle('check', null));
      await page.waitForFunction(() => !document.querySelector('[data-card]'), null, { timeout: LIMIT });
      // Every 60 minutes for as long as the page lives.
      for (let hour = 1; hour <= 2; hour++) {
        await page.clock.fastForward('01:00:00');
        await waitPending(page, 'check');
        await page.evaluate(() => window.__settle('check', null));
      }
      assert((await calls(page, 'plugin:updater|check')) === 4, `${await calls(page, 'plugin:updater|check')} checks`);
      // The error card, its clock flowing, for the accessibility check.
      await page.keyboard.press('Control+Shift+U');
      await waitPending(page, 'check');
      await page.evaluate(() => window.__settle('check', 'the update server answered 500', false));
      await error.waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'update-error');
      await page.close();
    });

    await check('outside the shell there are no update cards and no checks', async () => {
      const context = await openContext();
      const page = await context.newPage();
      await page.goto(`${origin}/`);
      await page.locator('nav.zevu-side-menu').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-update-cards').count()) === 0, 'update cards in a browser');
      await page.close();
    });
  } finally {
    for (const { context, profile } of opened) {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
    server.close();
  }
  const passed = results.filter(Boolean).length;
  console.log(`screenshots in ${artefacts}`);
  console.log(`${passed} passed, ${results.length - passed} failed`);
  process.exit(passed === results.length ? 0 : 1);
}

main().catch((e) => {
  console.log(String(e.stack || e));
  process.exit(1);
});
