// The onboarding tours and the release notes in chromium against the real
// backend on a first start (its user has seen no tour and no notes) and
// the Kafka 4.3 broker shared by the run's programs (the CTest fixture
// kafka_shared, through the peer harness): "Что нового?" with both
// delivered versions, the dashboard tour step by step, "Последние версии"
// from the version label, the brokers tour finished and still finished
// after a reload, and "Пройти обучение заново" starting it again.
// Screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';

const VERSIONS = ['5.2633.15', '5.2624.68'];
const DASHBOARD = ['Навигация', 'Поиск', 'Уведомления', 'Профиль', 'Избранные очереди', 'Избранные сценарии', 'Избранные шаблоны', 'Избранные коллекции'];
const BROKERS = ['Список брокеров', 'Брокер', 'Фильтр', 'Содержимое брокера'];

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status < 200 || r.status > 299) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['kafka-shared']), startBackend({}, { fresh: true })]);
  const server = await startPageServer(backend.port, [], null);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  await call(backend, 'POST', '/core/brokers/management', { type: 'KAFKA', name: 'tour-kafka', bootstrapServers: peers['kafka-shared'].bootstrap });
  const tours = async () => (await call(backend, 'GET', '/core/onboarding/state')).tours;

  const hint = page.locator('.zevu-tour .ant-tour-content[role="dialog"]');
  const title = () => hint.locator('.ant-tour-title').innerText();
  const stepIs = (text) => page.waitForFunction((want) => document.querySelector('.zevu-tour .ant-tour-content[role="dialog"] .ant-tour-title')?.textContent === want, text, { timeout: LIMIT });
  /** Walks a shown tour to its end, checking each step, and finishes it. */
  const walk = async (name, titles) => {
    for (let i = 0; i < titles.length; i++) {
      await stepIs(titles[i]);
      const focused = await page.evaluate(() => document.activeElement?.closest('.ant-tour-content') !== null && document.activeElement?.classList.contains('ant-tour-next-btn'));
      assert(focused, `step ${i + 1} of ${name}: the focus is not on its main button`);
      await checkAccessibility(page, `onboarding-${name}-${i + 1}`);
      if (i === 0) await page.screenshot({ path: join(artefacts, `onboarding-${name}-step.png`) });
      await hint.locator('.ant-tour-next-btn').click();
    }
    await hint.waitFor({ state: 'detached', timeout: LIMIT });
  };

  try {
    await check('a fresh start shows "Что нового?" with both delivered versions, newest first; closing it stores the version', async () => {
      await page.goto(`${origin}/`);
      const dialog = page.locator('.zevu-notes-whatsNew');
      await dialog.locator('.ant-modal-title', { hasText: 'Что нового?' }).waitFor({ timeout: LIMIT });
      const shown = await dialog.locator('[data-version]').evaluateAll((els) => els.map((e) => e.dataset.version));
      assert(JSON.stringify(shown) === JSON.stringify(VERSIONS), `versions: ${shown}`);
      const first = await dialog.locator('[data-version]').first().innerText();
      assert(first.includes('18 сентября 2026') && first.includes('Компоненты Kafka и обучение') && first.includes('Исправленные ошибки'), first);
      // No tour over the dialog.
      assert((await hint.count()) === 0, 'a tour opened under the release notes');
      await checkAccessibility(page, 'notes-whats-new');
      await page.screenshot({ path: join(artefacts, 'notes-whats-new.png') });
      await dialog.getByRole('button', { name: 'Закрыть', exact: true }).last().click();
      await dialog.waitFor({ state: 'detached', timeout: LIMIT });
      await waitFor('the seen version stored', async () => (await call(backend, 'GET', '/core/release-notes')).showReleaseNotesFrom === VERSIONS[0], LIMIT);
    });

    await check('then the dashboard tour, step by step (keyboard too), and finishing it marks the dashboard finished', async () => {
      await hint.waitFor({ timeout: LIMIT });
      await stepIs(DASHBOARD[0]);
      const count = await hint.locator('.zevu-tour-count').innerText();
      const marked = await page.evaluate(() => [...document.querySelectorAll('[data-guide-id]')].map((e) => e.dataset.guideId));
      assert(count === `Шаг 1 из ${DASHBOARD.length}`, `${count}; the page marks ${marked.join(', ')}`);
      // The arrows go forward and back.
      await page.keyboard.press('ArrowRight');
      await stepIs(DASHBOARD[1]);
      await page.keyboard.press('ArrowLeft');
      await stepIs(DASHBOARD[0]);
      await walk('dashboard', DASHBOARD);
      await waitFor('the dashboard finished', async () => (await tours()).dashboard === true, LIMIT);
      assert(!(await tours()).brokers, 'the brokers section finished too');
    });

    await check('"ZeVu v…" opens "Последние версии"; Escape closes it', async () => {
      const label = page.locator('.zevu-version');
      await label.waitFor({ timeout: LIMIT });
      assert((await label.innerText()) === `ZeVu v${VERSIONS[0]}`, await label.innerText());
      await label.focus();
      await page.keyboard.press('Enter');
      const dialog = page.locator('.zevu-notes-latest');
      await dialog.locator('.ant-modal-title', { hasText: 'Последние версии' }).waitFor({ timeout: LIMIT });
      const shown = await dialog.locator('[data-version]').evaluateAll((els) => els.map((e) => e.dataset.version));
      assert(JSON.stringify(shown) === JSON.stringify(VERSIONS), `versions: ${shown}`);
      const link = dialog.locator('.zevu-notes-body a').first();
      if (await link.count()) assert((await link.getAttribute('rel'))?.includes('noreferrer') && (await link.getAttribute('target')) === '_blank', 'a link opens in a new window without the referrer');
      await checkAccessibility(page, 'notes-latest');
      await page.screenshot({ path: join(artefacts, 'notes-latest.png') });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached', timeout: LIMIT });
      // Shown once per page life: going back to the dashboard shows neither the notes nor the finished tour.
      assert((await page.locator('.zevu-notes-whatsNew').count()) === 0, '"Что нового?" again');
    });

    await check('the brokers tour, finished, does not start again after a reload', async () => {
      await page.locator('[data-guide-id="sidebar-brokers"]').click();
      await hint.waitFor({ timeout: LIMIT });
      await walk('brokers', BROKERS);
      await waitFor('the brokers section finished', async () => (await tours()).brokers === true, LIMIT);

      const state = page.waitForResponse((r) => new URL(r.url()).pathname === '/core/onboarding/state', { timeout: LIMIT });
      await page.reload();
      await state;
      await page.locator('[data-guide-id="broker-list-item"]').first().waitFor({ timeout: LIMIT });
      await page.locator('[data-guide-id="brokers-filter"]').waitFor({ timeout: LIMIT });
      // Every target is there, so an unfinished tour would be showing by the next frames.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r)))));
      assert((await hint.count()) === 0, `the finished brokers tour started again: ${await hint.count() ? await title() : ''}`);
      await page.screenshot({ path: join(artefacts, 'onboarding-brokers-finished.png') });
    });

    await check('"Пройти обучение заново" starts the brokers tour again at once and unfinishes every section', async () => {
      await page.locator('[data-guide-id="user-menu"]').click();
      const item = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Пройти обучение заново' });
      await item.waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'onboarding-user-menu');
      await item.click();
      await stepIs(BROKERS[0]);
      await waitFor('every section unfinished', async () => Object.values(await tours()).every((v) => v === false), LIMIT);
      // Escape closes the tour early, which finishes it too.
      await page.keyboard.press('Escape');
      await hint.waitFor({ state: 'detached', timeout: LIMIT });
      await waitFor('the brokers section finished again', async () => (await tours()).brokers === true, LIMIT);
    });

    await check('a refused completion puts the section back, so the tour comes again on the next visit', async () => {
      await call(backend, 'POST', '/core/onboarding/reset');
      await page.route('**/core/onboarding/complete', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"code":"SOMETHING_WENT_WRONG","error":"store unavailable"}' }));
      await page.goto(`${origin}/ui/brokers`);
      await stepIs(BROKERS[0]);
      await page.keyboard.press('Escape');
      await toast(page, 'store unavailable', { kind: 'error' });
      await page.unroute('**/core/onboarding/complete');
      assert((await tours()).brokers === false, 'the backend has the section finished');
      // Started once in this page's life: a new page load brings it back, the section being unfinished.
      await page.reload();
      await stepIs(BROKERS[0]);
      await page.keyboard.press('Escape');
      await waitFor('the brokers section finished', async () => (await tours()).brokers === true, LIMIT);
    });
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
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
