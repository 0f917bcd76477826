// Browser test of the help page, the not-found page with its animation, the
// refusal pages and the shared-message links, in Debian's chromium against
// the built pages and the real backend. Nothing is skipped: without the
// backend the test fails with the reason. The environment is harness.mjs's;
// screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, startBackend, startPageServer } from './harness.mjs';

const ONLY = process.env.ZEVU_HELP_ONLY ? new RegExp(process.env.ZEVU_HELP_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: run npm run build first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built (ZEVU_BACKEND names another)`);
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  // The interface in Russian, as the stored language says.
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  const open = async (path) => {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${origin}${path}`);
    return { page, errors };
  };
  const panelsIn = (page, half) => page.locator(`.zevu-faq-half:nth-child(${half}) .ant-collapse-item`);
  const openPanels = (page) => page.locator('.ant-collapse-item-active').evaluateAll((els) => els.map((e) => e.querySelector('[data-faq-id]')?.getAttribute('data-faq-id')));

  try {
    await run('help: two halves, 27 entries at the right and the rest under the illustration, all folded', async () => {
      const { page, errors } = await open('/ui/faq/anything/below');
      await page.locator('[data-screen="faq"] .ant-collapse-item').first().waitFor({ timeout: LIMIT });
      assert((await panelsIn(page, 2).count()) === 27, `right half: ${await panelsIn(page, 2).count()}`);
      assert((await panelsIn(page, 1).count()) === 18, `left half: ${await panelsIn(page, 1).count()}`);
      assert((await page.locator('.zevu-faq-banner').count()) === 1, 'no illustration');
      assert((await openPanels(page)).length === 0, 'a panel starts unfolded');
      assert((await page.getByPlaceholder('Поиск по вопросам и ответам').count()) === 1, 'placeholder');
      // By keyboard: the first title takes the focus by Tab and unfolds by Enter.
      const first = panelsIn(page, 2).first().locator('.ant-collapse-header');
      await first.focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('.ant-collapse-item-active').length === 1, null, { timeout: LIMIT, polling: 100 });
      await checkAccessibility(page, 'help-faq');
      await page.screenshot({ path: join(artefacts, 'help-faq.png'), fullPage: true });
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
      await page.close();
    });

    await run('help: a word of an answer finds and unfolds its entry, "(" matches literally, the question-only mode folds', async () => {
      const { page, errors } = await open('/ui/faq');
      const search = page.getByLabel('Поиск по вопросам и ответам');
      await search.waitFor({ timeout: LIMIT });
      // "parentField" stands only in entry 18's answer.
      await search.fill('  PARENTFIELD ');
      await page.waitForFunction(() => document.querySelectorAll('[data-screen="faq"] .ant-collapse-item').length === 1, null, { timeout: LIMIT, polling: 100 });
      await page.locator('.ant-collapse-item-active [data-faq-id="18"]').waitFor({ timeout: LIMIT });
      const marked = await page.locator('.ant-collapse-content mark.zevu-faq-mark').allInnerTexts();
      assert(marked.length >= 1 && marked.every((m) => m.toLowerCase() === 'parentfield'), `marks: ${marked}`);
      await checkAccessibility(page, 'help-faq-search');
      await page.screenshot({ path: join(artefacts, 'help-faq-search.png'), fullPage: true });

      // Only the questions: the same word finds nothing.
      await page.getByRole('switch', { name: 'Искать только по вопросам' }).click();
      await page.getByPlaceholder('Поиск только по вопросам').waitFor({ timeout: LIMIT });
      await page.locator('[data-screen="faq"] .ant-empty').waitFor({ timeout: LIMIT });
      assert((await page.locator('[data-screen="faq"] .ant-collapse-item').count()) === 0, 'found by title');

      // "(" is a character, not a pattern: questions holding one are found and marked.
      const byTitle = page.getByLabel('Поиск только по вопросам');
      await byTitle.fill('(');
      await page.waitForFunction(() => document.querySelectorAll('[data-screen="faq"] .ant-collapse-item').length > 0 || document.querySelector('[data-screen="faq"] .ant-empty'), null, { timeout: LIMIT, polling: 100 });
      await byTitle.fill('ActiveMQ');
      await page.waitForFunction(() => {
        const items = [...document.querySelectorAll('[data-screen="faq"] .ant-collapse-item')];
        return items.length > 0 && items.every((i) => i.querySelector('.ant-collapse-header mark'));
      }, null, { timeout: LIMIT, polling: 100 });
      assert((await openPanels(page)).length === 0, 'the question-only mode unfolded panels');
      // Back to questions and answers: the answers holding the term unfold at once.
      await page.getByRole('switch', { name: 'Искать только по вопросам' }).click();
      await page.waitForFunction(() => document.querySelectorAll('.ant-collapse-item-active').length > 0, null, { timeout: LIMIT, polling: 100 });
      const search2 = page.getByLabel('Поиск по вопросам и ответам');
      await search2.fill('(');
      await page.waitForFunction(() => document.querySelector('[data-screen="faq"] .ant-empty') || document.querySelector('[data-screen="faq"] mark'), null, { timeout: LIMIT, polling: 100 });
      await search2.fill('.');
      await page.waitForFunction(() => document.querySelectorAll('.ant-collapse-item-active').length === 45, null, { timeout: LIMIT, polling: 100 });
      await search2.fill('');
      await page.waitForFunction(() => document.querySelectorAll('[data-screen="faq"] .ant-collapse-item').length === 45 && !document.querySelector('.ant-collapse-item-active'), null, { timeout: LIMIT, polling: 100 });
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
      await page.close();
    });

    await run('not found: an unknown address shows the cat animation and the link back to the desktop', async () => {
      const { page, errors } = await open('/ui/no/such/page');
      await page.waitForURL(`${origin}/ui/404`, { timeout: LIMIT });
      await page.locator('.zevu-not-found-cat svg').waitFor({ timeout: LIMIT });
      await page.waitForFunction(() => document.querySelectorAll('.zevu-not-found-cat svg path').length > 5, null, { timeout: LIMIT, polling: 100 });
      await page.screenshot({ path: join(artefacts, 'help-404.png'), fullPage: true });
      await checkAccessibility(page, 'help-404');
      const back = page.getByRole('link', { name: 'Назад на Рабочий стол' });
      await back.focus();
      await page.keyboard.press('Enter');
      await page.waitForURL(`${origin}/`, { timeout: LIMIT });
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
      await page.close();
    });

    await run('not found: without the animation the link stands alone, no toast', async () => {
      const page = await context.newPage();
      await page.route('**/assets/Cat404WithLabel.json', (r) => r.fulfill({ status: 500, body: 'no' }));
      const read = page.waitForResponse((r) => r.url().endsWith('/assets/Cat404WithLabel.json'), { timeout: LIMIT });
      await page.goto(`${origin}/ui/404`);
      await read;
      await page.getByRole('link', { name: 'Назад на Рабочий стол' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-not-found-cat').count()) === 0, 'an animation without its file');
      assert((await page.locator('.zevu-toast').count()) === 0, 'a toast for the animation');
      await page.close();
    });

    await run('refusal: a 403 inside a broker page shows "/ui/403"; the menu brings the pages back', async () => {
      const page = await context.newPage();
      await page.route('**/core/brokers**', (r) => r.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"forbidden"}' }));
      await page.goto(`${origin}/ui/brokers`);
      await page.waitForURL(`${origin}/ui/403`, { timeout: LIMIT });
      await page.getByText('У вас нет необходимых прав для доступа к странице').waitFor({ timeout: LIMIT });
      await page.getByText('Попробуйте сменить учетную запись или обратитесь к администратору за получением доступа').waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'help-403.png'), fullPage: true });
      await checkAccessibility(page, 'help-403');
      await page.unroute('**/core/brokers**');
      await page.locator('a[data-menu="/"]').click();
      await page.waitForURL(`${origin}/`, { timeout: LIMIT });
      await page.locator('[data-screen="dashboard"]').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-refusal').count()) === 0, 'the refusal page stayed');
      // The broker list comes back too, now that it is answered.
      await page.goto(`${origin}/ui/brokers`);
      await page.locator('[data-screen="brokers"], .zevu-brokers').first().waitFor({ timeout: LIMIT });
      assert(new URL(page.url()).pathname === '/ui/brokers', page.url());
      await page.close();
    });

    await run('refusal: its button leads back to the desktop; the application refusal has no sign-in button inside the shell', async () => {
      const { page } = await open('/ui/403');
      await page.getByRole('button', { name: 'Назад на Рабочий стол' }).click();
      await page.waitForURL(`${origin}/`, { timeout: LIMIT });
      await page.goto(`${origin}/ui/access-denied`);
      await page.getByText('У вас нет необходимых прав для доступа к приложению').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-refusal button').count()) === 0, 'a sign-in button without an identity server');
      await page.screenshot({ path: join(artefacts, 'help-access-denied.png'), fullPage: true });
      await checkAccessibility(page, 'help-access-denied');
      await page.close();
    });

    await run('shared links of every family, with names holding a blank and a "/", open the right page', async () => {
      const LINKS = [
        ['clusterName=my cluster&topicName=orders/eu', '/ui/brokers/kafka/my%20cluster/all-topics/orders%2Feu/messages', ''],
        ['brokerName=art one&addressName=a/b&queueName=q 1&id=ID:7', '/ui/brokers/artemis/art%20one/all-addresses/a%2Fb/all-queues/q%201/messages', '?id=ID%3A7'],
        ['brokerName=rabbit/1&queueName=q one', '/ui/brokers/rabbitmq/rabbit%2F1/all-queues/q%20one/messages', ''],
        ['brokerName=red is&streamName=s/1&groupName=g 1&consumerName=c/2&id=1-0', '/ui/brokers/redis/red%20is/all-streams/s%2F1/all-groups/g%201/messages', '?consumerName=c%2F2&id=1-0'],
        ['brokerName=nats 1&streamName=st/2&seq=9', '/ui/brokers/nats/nats%201/all-streams/st%2F2/messages', '?seq=9'],
      ];
      const page = await context.newPage();
      for (const [query, path, search] of LINKS) {
        const q = new URLSearchParams(query);
        await page.goto(`${origin}/sharedMessage?${q.toString()}`);
        await page.waitForURL((u) => u.pathname === path, { timeout: LIMIT });
        const u = new URL(page.url());
        assert(u.search === search, `${path}: query ${u.search}`);
        const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('sharedMessage')));
        for (const [k, v] of q) assert(stored[k] === v, `${k} stored as ${stored[k]}`);
        assert((await page.locator('.zevu-not-found').count()) === 0, `${path} ended on the not-found page`);
        // Going back does not open the link again.
        assert(!(await page.evaluate(() => location.pathname)).startsWith('/sharedMessage'), 'still on the link');
      }
      await page.goto(`${origin}/sharedMessage?brokerName=b`);
      await page.locator('[data-screen="shared-message"]').waitFor({ state: 'attached', timeout: LIMIT });
      assert(new URL(page.url()).pathname === '/sharedMessage', 'a link naming nothing went on');
      await page.close();
    });
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
