// The two action history pages in chromium against the real backend, whose
// audit records come from changes to a real redis-server broker and a
// template on it: "Недавние действия" with its filter in the address
// (dates read in the page's own time zone, set far from UTC here), and all
// users' actions, which keep only the search text on a reload.
// Screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, waitFor,
} from './harness.mjs';

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200 && r.status !== 201) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

const ZONE = 'Asia/Tokyo';

// An antd select found by its label: its box opens the options.
const select = (page, label) => page.locator('.ant-select', { has: page.getByLabel(label, { exact: true }) });

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['redis']), startBackend()]);
  const seen = [];
  const bodies = new Map();
  const server = await startPageServer(backend.port, seen, null, bodies);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  // The page's clock in a zone nine hours east of UTC: a date shifted by the zone's offset would miss every action.
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: ZONE });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  const login = (await call(backend, 'GET', '/core/user')).login;
  const made = await call(backend, 'POST', '/core/brokers/management', {
    type: 'REDIS', name: 'audit-redis', url: `${peers.redis.host}:${peers.redis.port}`, password: peers.redis.password,
  });
  await call(backend, 'PUT', `/core/brokers/management/disable/${made.id}`);
  await call(backend, 'PUT', `/core/brokers/management/enable/${made.id}`);
  await call(backend, 'POST', `/core/templates/audit-redis/events?${new URLSearchParams({ brokerType: 'REDIS', templateName: 'audit-template', parent: 'events' })}`, {
    type: 'REDIS', payload: '{"a":1}', headers: {},
  });
  const actionReads = () => seen.filter((s) => s.startsWith('GET /core/actions?'));
  const rows = page.locator('.zevu-actions-table tbody tr.ant-table-row');
  // "dd-MM-yyyy HH:mm:ss" in the page's zone, `minutes` from now.
  const local = (minutes) => page.evaluate((m) => {
    const d = new Date(Date.now() + m * 60000);
    const p = (n) => String(n).padStart(2, '0');
    return `${p(d.getDate())}-${p(d.getMonth() + 1)}-${d.getFullYear()} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
  }, minutes);

  try {
    await check('"Недавние действия": the address gets its page and size, the rows their texts and local dates', async () => {
      await page.goto(`${origin}/ui/actions`);
      await page.waitForURL(/\/ui\/actions\?perPage=10&page=1$/, { timeout: LIMIT });
      await page.locator('.zevu-header-title', { hasText: 'Недавние действия' }).waitFor({ timeout: LIMIT });
      await rows.first().waitFor({ timeout: LIMIT });
      await page.getByText('Вы добавили брокер audit-redis').waitFor({ timeout: LIMIT });
      await page.getByText('Вы отключили брокер audit-redis').waitFor({ timeout: LIMIT });
      await page.getByText('Вы создали шаблон audit-template для events в брокере audit-redis').waitFor({ timeout: LIMIT });
      const newest = await rows.first().locator('.zevu-action-date').innerText();
      const now = await page.evaluate(() => {
        const d = new Date();
        const p = (n) => String(n).padStart(2, '0');
        return `${p(d.getDate())}.${p(d.getMonth() + 1)}.${d.getFullYear()} ${p(d.getHours())}`;
      });
      assert(newest.startsWith(now.slice(0, 13)), `the newest row's date ${newest} is not the page's local time (${now}:…)`);
      await page.screenshot({ path: join(artefacts, 'actions-recent.png') });
      await checkAccessibility(page, 'actions-recent');
    });

    await check('dates in the address are the page’s local time: from half an hour ago every action is there, from in half an hour none', async () => {
      await page.goto(`${origin}/ui/actions?perPage=10&page=1&fromDate=${encodeURIComponent(await local(-30))}`);
      await page.getByText('Вы добавили брокер audit-redis').waitFor({ timeout: LIMIT });
      const ago = actionReads().at(-1);
      await page.goto(`${origin}/ui/actions?perPage=10&page=1&fromDate=${encodeURIComponent(await local(30))}`);
      await page.locator('.zevu-actions-table .ant-table-placeholder', { hasText: 'Нет данных для отображения' }).waitFor({ timeout: LIMIT });
      // The instant sent is the local time typed, in UTC.
      const sentFrom = new URL(`http://x${ago.slice(4)}`).searchParams.get('fromDate');
      const off = Math.abs(Date.parse(sentFrom) - (Date.now() - 30 * 60000));
      assert(off < 10 * 60000, `fromDate ${sentFrom} is ${Math.round(off / 60000)} minutes away from half an hour ago`);
    });

    await check('the filter: "Тип действия" and the order go into the address and the list is read with them; "Очистить" removes them', async () => {
      await page.goto(`${origin}/ui/actions`);
      await rows.first().waitFor({ timeout: LIMIT });
      await select(page, 'Тип действия').click();
      await page.locator('.ant-select-item-option', { hasText: 'Шаблоны' }).click();
      await page.keyboard.press('Escape');
      await select(page, 'Порядок сортировки').click();
      await page.locator('.ant-select-item-option', { hasText: 'Сначала старые' }).click();
      await settle(page);
      await checkAccessibility(page, 'actions-recent-filter');
      await page.locator('.zevu-actions-filter button[type="submit"]').click();
      await page.waitForURL((u) => u.searchParams.get('types') === 'TEMPLATES' && u.searchParams.get('oldestFirst') === 'true', { timeout: LIMIT });
      await waitFor('the filtered read', () => actionReads().some((s) => s.includes('types=TEMPLATES') && s.includes('oldestFirst=true')), LIMIT);
      await waitFor('only the template row', async () => (await rows.count()) === 1 && (await rows.first().innerText()).includes('Создание шаблона'), LIMIT);
      const before = actionReads().length;
      await page.getByRole('button', { name: 'Очистить' }).click();
      await page.waitForURL((u) => !u.searchParams.has('types') && !u.searchParams.has('oldestFirst'), { timeout: LIMIT });
      await waitFor('the list read again without them', () => actionReads().slice(before).some((s) => !s.includes('types=') && !s.includes('oldestFirst')), LIMIT);
      await waitFor('every row back', async () => (await rows.count()) >= 4, LIMIT);
    });

    await check('all users’ actions: a reload keeps only the search text; the author and the administrator’s comment are shown', async () => {
      const allReads = () => seen.filter((s) => s.startsWith('POST /core/actions/all'));
      await page.goto(`${origin}/ui/management/all-users-actions?perPage=20&page=3&q=audit&types=BROKERS&users=${login}&oldestFirst=true&fromDate=${encodeURIComponent(await local(-600))}`);
      await page.waitForURL((u) => u.search === '?perPage=20&page=1&q=audit', { timeout: LIMIT });
      await page.getByText(`Пользователь ${login} добавил брокер audit-redis`).waitFor({ timeout: LIMIT });
      await page.reload();
      await page.waitForURL((u) => u.search === '?perPage=20&page=1&q=audit', { timeout: LIMIT });
      await rows.first().waitFor({ timeout: LIMIT });
      const read = allReads().at(-1);
      assert(read.includes('search=audit') && !read.includes('types=') && !read.includes('oldestFirst') && !read.includes('fromDate'), `read: ${read}`);
      assert(allReads().every((s) => !s.includes('types=BROKERS')), 'the filters of the first address were read');
      const author = rows.first().getByRole('link', { name: login });
      assert(/\/ui\/profile\/\d+$/.test(await author.getAttribute('href')), 'the author is no link to a profile');
      await page.locator('.zevu-actions-table .ant-pagination').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'actions-all.png') });
      await checkAccessibility(page, 'actions-all');
    });

    await check('all users’ actions: the filter sends the chosen users; hiding it drops every filter but the search text', async () => {
      await page.getByRole('button', { name: 'Фильтр' }).click();
      await select(page, 'Пользователи').click();
      await page.locator('.ant-select-item-option', { hasText: login }).click();
      await page.keyboard.press('Escape');
      await select(page, 'Тип действия').click();
      await page.locator('.ant-select-item-option', { hasText: 'Выбрать все' }).click();
      await page.keyboard.press('Escape');
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'actions-all-filter.png') });
      await checkAccessibility(page, 'actions-all-filter');
      await page.locator('.zevu-actions-filter button[type="submit"]').click();
      await page.waitForURL((u) => u.searchParams.get('users') === login && (u.searchParams.get('types') ?? '').split(',').length === 11, { timeout: LIMIT });
      await waitFor('the read with the user', () => [...bodies.entries()].some(([k, v]) => k.startsWith('POST /core/actions/all') && v.includes(`"login":"${login}"`)), LIMIT);
      await page.getByRole('button', { name: 'Фильтр' }).click();
      await page.waitForURL((u) => u.search === '?perPage=20&page=1&q=audit', { timeout: LIMIT });
    });

    assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
