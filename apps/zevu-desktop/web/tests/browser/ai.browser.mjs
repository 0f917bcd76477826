// Browser test of "AI провайдеры" and the assistant's chat drawer, in
// Debian's chromium against the built pages, the real backend, redis-server
// from the peer harness (the send drawer of a Redis consumer group), and the
// language-model provider fake of tests/fakes, which the page server stands
// in for every provider host under "/__ai/proxy/" (the fake sees the host
// the page named).
//
// Nothing here is skipped: without the backend, the peer starter,
// redis-cli or the fake the test fails with the reason. Screenshots go to
// ZEVU_ARTEFACTS.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startAiFake } from './aiFake.mjs';
import { artefacts, assert, assertSoon, backendBin, check as checkWith, checkAccessibility, chooseOption, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startedTogether, startPeers, toast, waitFor } from './harness.mjs';
import { openAt } from './screens.mjs';

const BROKER = 'rd1';
const CLI = process.env.ZEVU_REDIS_CLI || '/usr/bin/redis-cli';
const ONLY = process.env.ZEVU_AI_ONLY ? new RegExp(process.env.ZEVU_AI_ONLY) : null;

// ---- page helpers ---------------------------------------------------------------------

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await checkAccessibility(page, name);
}

const dialog = (page, title) => page.locator('.ant-modal-wrap:not([style*="display: none"]) .ant-modal', { has: page.locator('.ant-modal-title', { hasText: title }) });
const card = (page, name) => page.locator(`.zevu-ai-card[data-provider="${name}"]`);
const chat = (page) => page.locator('.zevu-ai-drawer .ant-drawer-content');
const answers = (page) => chat(page).locator('.zevu-ai-msg-assistant');
/** How many messages the conversation holds (the list draws only those near the view). */
const total = async (page) => Number(await chat(page).locator('.zevu-ai-messages').getAttribute('data-count'));
const lastAnswer = (page) => answers(page).last();

async function choose(page, field, option) {
  // a searchable list is narrowed to the option
  const searchable = (await field.getAttribute('readonly')) === null;
  await chooseOption(page, field, new RegExp(option.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')), { search: searchable ? option : undefined });
}

/** Sends a message in the open chat and waits until its answer is no longer being written. */
async function ask(page, text, { wait = true } = {}) {
  const before = await total(page);
  const input = chat(page).getByLabel('Сообщение ассистенту');
  await input.fill(text);
  await input.press('Enter');
  if (!wait) return;
  await waitFor('the answer', async () => (await total(page)) >= before + 2 && (await lastAnswer(page).getAttribute('aria-busy')) === 'false', LIMIT);
}

const chatCalls = async (fake) => (await fake.log()).filter((e) => ['chat', 'responses', 'messages', 'generate'].includes(e.route));
const sendAnswer = (message, explanation) => JSON.stringify({ brokerType: 'REDIS', variant: 'redis-group', message, paramsV1: [], explanation });

// ---- the test ------------------------------------------------------------------------

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(CLI)) throw new Error(`redis-cli is not installed at ${CLI} (Debian package redis-tools)`);
  mkdirSync(artefacts, { recursive: true });
  const [fake, peers, backend] = await startedTogether(startAiFake(), startPeers(['redis']), startBackend());
  const redis = peers.redis;
  const cli = (...a) => {
    const r = spawnSync(CLI, ['-h', redis.host, '-p', redis.port, '-a', redis.password, '--no-auth-warning', ...a], { encoding: 'utf8', timeout: 300000 });
    if (r.status !== 0) throw new Error(`redis-cli ${a.join(' ')}: ${r.stderr || r.error}`);
    return r.stdout.trim();
  };
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  cli('XGROUP', 'CREATE', 'stream_orders', 'g1', '$', 'MKSTREAM');
  const added = await backend.call('POST', '/core/brokers/management', { type: 'REDIS', name: BROKER, url: `${redis.host}:${redis.port}`, password: redis.password });
  assert(added.status === 200 && added.body.enabled === true, `the broker was not registered: ${JSON.stringify(added)}`);

  const server = await startPageServer(backend.port, [], undefined, new Map(), { aiUpstream: { host: fake.host, port: fake.port } });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await browser.context.newPage();
  // The moments the page hands a provider request to its fetch, on the page's
  // own monotonic clock and on the machine's clock (the fake notes arrivals
  // on the latter).
  await page.addInitScript(() => {
    const pageFetch = window.fetch;
    window.__aiFetches = [];
    window.fetch = function (input, init) {
      const url = String(input instanceof Request ? input.url : input);
      if (url.includes('/__ai/proxy/')) window.__aiFetches.push({ url, at: performance.now(), wall: Date.now() });
      return pageFetch.apply(this, arguments);
    };
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => /Content Security Policy|unsafe-eval/i.test(m.text()) && errors.push(m.text()));
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  const files = mkdtempSync(join(tmpdir(), 'zevu-ai-files-'));
  let n = 0;
  // Each check builds on the ones before it: after a failure the rest fail at once, naming it.
  let broken = null;
  const check = (name, fn) => (ONLY && !ONLY.test(name) ? undefined : checkWith(name, async () => {
    if (broken) throw Object.assign(new Error(), { stack: `not run: it needs what "${broken}" failed to make` });
    try {
      await fn();
    } catch (e) {
      broken = name;
      await page.screenshot({ path: join(artefacts, `ai-failed-${++n}.png`) }).catch(() => {});
      throw e;
    }
  }));
  const settings = `${origin}/ui/ai-settings`;
  const group = `${origin}/ui/brokers/redis/${BROKER}/all-streams/stream_orders/all-groups/g1`;
  const openSendChat = async () => {
    await openAt(page, group);
    await page.getByRole('button', { name: 'Отправить сообщение' }).first().click();
    const drawer = page.locator('.zevu-send-drawer .ant-drawer-content');
    await drawer.locator('.monaco-editor .view-line').first().waitFor({ timeout: LIMIT });
    await drawer.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
    await chat(page).waitFor({ timeout: LIMIT });
    return drawer;
  };

  try {
    await check('without providers the settings say so, and the chat offers "Настроить"', async () => {
      await page.goto(settings);
      await page.getByText('Нет настроенных провайдеров').waitFor({ timeout: LIMIT });
      await page.getByText('Добавьте AI провайдер, чтобы начать использовать AI-ассистента.').waitFor();
      const warning = await page.locator('.zevu-ai-warning').innerText();
      assert(warning.includes('API-ключ хранится исключительно в локальном хранилище.'), `warning: ${warning}`);
      assert(!/защищ|зашифрован(?!\s*:)/i.test(warning.replace('не зашифрован', '')), `the warning claims protection: ${warning}`);
      assert(!(await page.getByText('Опасная зона').isVisible()), 'a danger zone without providers');
      await shot(page, 'ai-settings-empty');
      await openSendChat();
      await chat(page).getByText('AI провайдер не настроен.').waitFor();
      assert(await chat(page).getByLabel('Сообщение ассистенту').isDisabled(), 'the input takes text without a provider');
      await shot(page, 'ai-chat-noprovider');
      await chat(page).getByRole('button', { name: 'Настроить' }).click();
      await page.waitForURL(/\/ui\/ai-settings$/);
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
    });

    const types = [
      { label: 'OpenAI', name: 'Мой OpenAI', host: 'api.openai.com', models: 3, model: 'gpt-4o' },
      { label: 'Anthropic', name: 'Claude', host: 'api.anthropic.com', models: 2, model: 'claude-sonnet-4-5' },
      { label: 'OpenRouter', name: 'Роутер', host: 'openrouter.ai', models: 10, model: 'anthropic/claude-3.7-sonnet' },
      { label: 'OpenCode Zen', name: 'Zen', host: 'opencode.ai', models: 4, model: 'gpt-5' },
      { label: 'Custom (OpenAI-совместимый)', name: 'Свой', host: `127.0.0.1:${fake.port}`, models: 2, model: 'local-vision', base: `${fake.url}/v1` },
    ];
    await check('a provider of each type is added against the fake: tested, its models listed (a 9-character key refused, 10 taken)', async () => {
      for (const [i, ty] of types.entries()) {
        await fake.clear();
        await page.getByRole('button', { name: 'Добавить провайдер' }).click();
        const d = dialog(page, 'Добавить AI провайдер');
        await d.waitFor();
        await settle(page);
        await d.getByLabel('Название').fill(ty.name);
        await choose(page, d.getByLabel('Тип провайдера'), ty.label);
        if (ty.base) await d.getByLabel('Base URL').fill(ty.base);
        const key = d.getByLabel('API-ключ');
        if (i === 0) {
          await key.fill('sk-bad-key');
          await d.getByRole('button', { name: 'Далее' }).click();
          await d.getByRole('button', { name: 'Проверить подключение' }).click();
          await toast(page, 'Ошибка подключения. Проверьте API ключ и попробуйте снова.', { kind: 'any', close: true });
          await d.getByRole('button', { name: 'Назад' }).click();
          await key.fill('sk-good-1');
          await d.getByText('API ключ слишком короткий').waitFor();
          // Outside the shell the form says where the key is kept, and that this is no protection.
          const place = d.locator('.zevu-ai-key-place[data-key-place="page"]');
          assert((await place.innerText()).includes('в закодированном виде: это не защита'), await place.innerText());
          await shot(page, 'ai-form-credentials');
          await key.press('End');
          await key.pressSequentially('2');
          await d.getByText('API ключ слишком короткий').waitFor({ state: 'hidden' });
        } else await key.fill(`sk-good-${i}-0123456789`);
        await d.getByRole('button', { name: 'Далее' }).click();
        await assertSoon(async () => await d.getByRole('button', { name: 'Добавить' }).isDisabled(), 'Добавить before the test');
        await d.getByRole('button', { name: 'Проверить подключение' }).click();
        await d.getByText('Подключение успешно').waitFor({ timeout: LIMIT });
        if (i === 0) await shot(page, 'ai-form-test');
        assert(await d.getByLabel('Название').isDisabled() && (await d.getByLabel('API-ключ').isDisabled()), 'the credentials stay open after the test');
        await d.getByRole('button', { name: 'Далее' }).click();
        await choose(page, d.getByLabel('Модель', { exact: true }), ty.model);
        if (i === 0) await shot(page, 'ai-form-model');
        await d.getByRole('button', { name: 'Добавить' }).click();
        await toast(page, 'Провайдер добавлен', { kind: 'any', close: true });
        await card(page, ty.name).waitFor();
        const models = (await fake.log()).filter((e) => e.route === 'models');
        assert(models.length >= 2 && models.every((e) => e.host === ty.host), `${ty.label}: model lists asked of ${models.map((e) => e.host)}`);
        const tags = await card(page, ty.name).locator('.zevu-ai-model-tag').count();
        assert(tags === Math.min(8, ty.models), `${ty.label}: ${tags} model tags`);
      }
      assert((await card(page, 'Роутер').locator('.zevu-ai-model-more').innerText()) === '+2', 'the "+2" tag');
      assert((await card(page, 'Мой OpenAI').getAttribute('data-active')) === 'true', 'the first added is not active');
      assert((await card(page, 'Мой OpenAI').locator('.zevu-ai-card-key').innerText()) === 'sk-g...d-12', 'the masked key');
      const stored = await page.evaluate(() => localStorage.getItem('ai-provider-store'));
      assert(stored && !stored.includes('sk-good-12') && JSON.parse(stored).version === 4, 'a key stored in clear');
    });

    await check('a card checks its connection; activating one moves the mark; deleting the active one activates the first left', async () => {
      await card(page, 'Zen').getByRole('button', { name: 'Проверить подключение' }).click();
      await card(page, 'Zen').locator('[data-status="connected"]').waitFor();
      await card(page, 'Свой').getByRole('button', { name: 'Активировать' }).click();
      await toast(page, 'Провайдер активирован', { kind: 'any', close: true });
      await waitFor('the mark on "Свой"', async () => (await card(page, 'Свой').getAttribute('data-active')) === 'true', LIMIT);
      assert((await page.locator('.zevu-ai-card[data-active="true"]').count()) === 1, 'more than one active');
      await shot(page, 'ai-settings');
      await card(page, 'Свой').getByRole('button', { name: 'Удалить' }).click();
      const confirm = page.locator('.zevu-confirm');
      await confirm.getByText('Удалить провайдера «Свой»? API-ключ и настройки этой записи будут удалены из локального хранилища. Отменить нельзя.').waitFor();
      await checkAccessibility(page, 'ai-settings-remove');
      await confirm.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Провайдер удалён', { kind: 'any', close: true });
      await card(page, 'Свой').waitFor({ state: 'detached' });
      await waitFor('the first left active', async () => (await card(page, 'Мой OpenAI').getAttribute('data-active')) === 'true', LIMIT);
      await card(page, 'Роутер').getByRole('button', { name: 'Активировать' }).click();
      await toast(page, 'Провайдер активирован', { kind: 'any', close: true });
    });

    await check('in the send drawer an answer applied fills the form; the reasoning shows', async () => {
      const drawer = await openSendChat();
      await chat(page).getByText('Отправка сообщения').first().waitFor();
      await chat(page).getByText('Опишите сообщение, которое хотите отправить.', { exact: false }).waitFor();
      await shot(page, 'ai-chat-empty');
      await fake.clear();
      await ask(page, `think: Форма Redis, вариант redis-group: заполню полезную нагрузку JSON-объектом заказа. | ${sendAnswer({ payload: '{"order":42}' }, 'Сообщение о заказе 42')}`);
      await lastAnswer(page).getByText('Сообщение о заказе 42').waitFor();
      const calls = await chatCalls(fake);
      assert(calls.length === 1, `${calls.length} requests`);
      const system = calls[0].body.messages[0];
      assert(system.role === 'system' && system.content.includes('redis-group') && system.content.includes(BROKER), 'the instructions do not name the form');
      assert(calls[0].body.reasoning?.enabled === true && calls[0].model === 'anthropic/claude-3.7-sonnet', `asked ${JSON.stringify(calls[0].body.reasoning)} of ${calls[0].model}`);
      await lastAnswer(page).getByRole('button', { name: 'Рассуждение' }).click();
      await lastAnswer(page).getByText('заполню полезную нагрузку').waitFor();
      await shot(page, 'ai-chat-reasoning');
      await lastAnswer(page).getByRole('button', { name: 'Применить к сообщению' }).click();
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the payload in the form', async () => (await drawer.locator('.view-lines').first().innerText()).replace(/\s/g, '').includes('{"order":42}'), LIMIT);
      await shot(page, 'ai-send-applied');
    });

    await check('Ctrl+L closes and opens the chat; stopping before the first text removes the empty message', async () => {
      await page.locator('.zevu-send-drawer .ant-drawer-title').click();
      await page.keyboard.press('Control+l');
      await chat(page).waitFor({ timeout: LIMIT });
      await fake.clear();
      const before = await total(page);
      await ask(page, 'hold', { wait: false });
      await lastAnswer(page).getByText('Думаю').waitFor();
      await waitFor('the request at the fake', async () => (await chatCalls(fake)).length === 1, LIMIT);
      await chat(page).getByRole('button', { name: 'Остановить' }).click();
      await waitFor('the empty message gone', async () => (await total(page)) === before + 1 && (await answers(page).last().getAttribute('aria-busy')) === 'false', LIMIT);
      await chat(page).getByRole('button', { name: 'Отправить' }).waitFor();
      await waitFor('the fake to see the request end', async () => (await chatCalls(fake))[0].closedEarly === true, LIMIT);
      await page.keyboard.press('Control+l');
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      await page.keyboard.press('Control+l');
      await chat(page).waitFor({ timeout: LIMIT });
    });

    await check('two sends within a second reach the provider 1000 ms apart', async () => {
      // The first send leaves at once only a second after the last request
      // of the conversation (the check before may have sent one just now);
      // waiting out that second, the next send would abort it unsent.
      await waitFor('a second since the last request left the page', () =>
        page.evaluate(() => {
          const chats = window.__aiFetches.filter((f) => !/\/(models|files)(\?|$)/.test(f.url));
          return chats.length === 0 || performance.now() - chats[chats.length - 1].at > 1000;
        }),
      );
      await fake.clear();
      await page.evaluate(() => (window.__aiFetches = []));
      const input = chat(page).getByLabel('Сообщение ассистенту');
      const t0 = Date.now();
      await input.fill('slow: первый ответ, который не дождутся');
      await input.press('Enter');
      await input.fill(`say: ${sendAnswer({ payload: 'второй' }, 'Второй ответ')}`);
      await input.press('Enter');
      const pressed = Date.now() - t0;
      await lastAnswer(page).getByText('Второй ответ').waitFor({ timeout: LIMIT });
      const calls = await chatCalls(fake);
      assert(calls.length === 2, `${calls.length} requests`);
      const apart = calls[1].at - calls[0].at;
      const fetched = (await page.evaluate(() => window.__aiFetches)).filter((f) => !/\/(models|files)(\?|$)/.test(f.url));
      assert(fetched.length === 2, `the page fetched ${fetched.length} answers: ${fetched.map((f) => f.url).join(', ')}`);
      const left = Math.round((fetched[1].at - fetched[0].at) * 10) / 10;
      console.log(`     the two sends were pressed ${pressed} ms apart, left the page ${left} ms apart and reached the fake ${apart} ms apart`);
      // The page spaces its requests by when it hands them to fetch; only a
      // few lines of its own code run between that and the call seen here.
      assert(left >= 990, `the page fetched the two requests ${left} ms apart`);
      // The provider gets the second request no sooner than a second after
      // the page sent the first. How far apart the two arrive also holds how
      // long the forwarding took each of them, which on a busy machine can
      // hold the first (it opens its connection) longer than the second.
      const afterFirst = calls[1].at - Math.round(fetched[0].wall);
      assert(afterFirst >= 990, `the provider got the second request ${afterFirst} ms after the page sent the first`);
      assert(calls[0].closedEarly, 'the first request was not aborted by the second');
    });

    await check('an answer rejected twice is asked for again exactly twice, then shown as an error', async () => {
      await fake.clear();
      await ask(page, 'say: просто текст без JSON');
      const calls = await chatCalls(fake);
      assert(calls.length === 3, `${calls.length} requests`);
      for (const c of calls.slice(1)) {
        const last = c.body.messages.at(-1);
        assert(last.role === 'user' && /Повтори ответ в этом виде/.test(last.content), `a retry without the prompt: ${JSON.stringify(last)}`);
      }
      assert(calls[2].body.messages.length === calls[0].body.messages.length + 4, 'the third request does not carry both rejected answers');
      assert((await lastAnswer(page).getAttribute('data-error')) === 'true', 'not shown as an error');
      await lastAnswer(page).getByText('просто текст без JSON').waitFor();
      const visible = await chat(page).locator('.zevu-ai-msg-user').allInnerTexts();
      assert(!visible.some((t) => /Повтори ответ в этом виде/.test(t)), 'the retry prompt shows in the chat');
    });

    await check('provider refusals show their texts in the chat', async () => {
      await ask(page, 'status: 429');
      await lastAnswer(page).getByText('Превышен лимит запросов. Подождите и попробуйте снова.').waitFor();
      await ask(page, 'status: 403');
      await lastAnswer(page).getByText('Доступ запрещён. Проверьте права API-ключа.').waitFor();
    });

    await check('attachments: too large and unknown types refused, a PDF uploaded first', async () => {
      const big = join(files, 'big.png');
      writeFileSync(big, Buffer.alloc(20 * 1024 * 1024 + 1));
      writeFileSync(join(files, 'page.html'), '<b>x</b>');
      writeFileSync(join(files, 'doc.pdf'), '%PDF-1.4\n%test\n');
      const chooser = chat(page).getByTestId('ai-attach-input');
      await chooser.setInputFiles(big);
      await toast(page, 'Файл слишком большой (максимум 20 МБ).', { kind: 'any', close: true });
      await chooser.setInputFiles(join(files, 'page.html'));
      await toast(page, 'Неподдерживаемый тип файла. Допустимы: изображения (JPEG, PNG, GIF, WebP), PDF, текст (.txt).', { kind: 'any', close: true });
      await chooser.setInputFiles(join(files, 'doc.pdf'));
      await chat(page).locator('.zevu-ai-input-files', { hasText: 'doc.pdf' }).waitFor();
      await fake.clear();
      await ask(page, `say: ${sendAnswer({ payload: 'с файлом' }, 'Файл прочитан')}`);
      await lastAnswer(page).getByText('Файл прочитан').waitFor();
      const log = await fake.log();
      const up = log.find((e) => e.route === 'files');
      assert(up && up.upload.fields.purpose === 'user_data' && up.upload.file.filename === 'doc.pdf' && up.upload.file.head === '%PDF-', `upload: ${JSON.stringify(up?.upload)}`);
      const call = log.find((e) => e.route === 'chat');
      assert(log.indexOf(up) < log.indexOf(call), 'the PDF was not uploaded first');
      const parts = call.body.messages.at(-1).content;
      assert(Array.isArray(parts) && parts.some((p) => p.type === 'file' && p.file.file_id === 'file-1'), `the request's content: ${JSON.stringify(parts)}`);
      // a model without attachments locks the button
      await choose(page, chat(page).getByRole('combobox', { name: 'Модель' }), 'deepseek/deepseek-r1');
      assert(await chat(page).getByRole('button', { name: 'Добавить файл' }).isDisabled(), 'attachments offered for a text-only model');
    });

    await check('"Экспорт чата" saves the conversation without the key', async () => {
      const from = downloads.length;
      await chat(page).getByRole('button', { name: 'Экспорт чата' }).click();
      await waitFor('the download', async () => downloads.length > from, LIMIT);
      const d = downloads.at(-1);
      assert(/^ai-chat-send-message_redis-group_REDIS_rd1_g1_stream_orders-\d+\.json$/.test(d.suggestedFilename()), `named ${d.suggestedFilename()}`);
      const text = readFileSync(await d.path(), 'utf8');
      const j = JSON.parse(text);
      assert(j.sessionKey === 'send-message:redis-group:REDIS:rd1:g1:stream_orders' && j.messages.length > 4, 'the export misses the chat');
      assert(!text.includes('sk-good-2-0123456789') && !text.includes('JVBERi'), 'the export holds a key or file bytes');
      await chat(page).getByRole('button', { name: 'Очистить чат' }).click();
      await chat(page).getByText('Отправка сообщения').first().waitFor();
      assert(await chat(page).getByRole('button', { name: 'Экспорт чата' }).isDisabled(), 'export offered for an empty chat');
    });

    await check('each flavour streams: messages for Anthropic, responses, messages, generate-content and chat completions for OpenCode by model', async () => {
      await openAt(page, settings);
      const route = async (provider, model) => {
        await card(page, provider).waitFor();
        if ((await card(page, provider).getAttribute('data-active')) !== 'true') {
          await card(page, provider).getByRole('button', { name: 'Активировать' }).click();
          await toast(page, 'Провайдер активирован', { kind: 'any', close: true });
        }
        await openSendChat();
        if (model) await choose(page, chat(page).getByRole('combobox', { name: 'Модель' }), model);
        await fake.clear();
        await ask(page, `think!: Думаю о ${model ?? provider}. | ${sendAnswer({ payload: model ?? provider }, `Ответ ${model ?? provider}`)}`);
        await lastAnswer(page).getByText(`Ответ ${model ?? provider}`).waitFor();
        const calls = await chatCalls(fake);
        assert(calls.length === 1, `${model}: ${calls.length} requests`);
        // the next flavour starts a conversation of its own, as on a page just loaded
        await chat(page).getByRole('button', { name: 'Очистить чат' }).click();
        await waitFor('the chat emptied', () => chat(page).getByRole('button', { name: 'Экспорт чата' }).isDisabled(), LIMIT);
        await openAt(page, settings);
        return calls[0];
      };
      const anthropic = await route('Claude');
      assert(anthropic.route === 'messages' && anthropic.body.system && anthropic.body.thinking?.type === 'enabled', `Anthropic: ${anthropic.route}`);
      const seen = [];
      for (const [model, want] of [['gpt-5', 'responses'], ['claude-sonnet-4-5', 'messages'], ['gemini-2.5-pro', 'generate'], ['kimi-k2', 'chat']]) {
        const c = await route('Zen', model);
        seen.push(`${model}: ${c.route}`);
        assert(c.route === want, seen.join(', '));
        if (want === 'generate') assert(c.url.includes(`/models/${model}:streamGenerateContent?alt=sse`) && c.body.systemInstruction, `generate: ${c.url}`);
      }
    });

    await check('"Применить к запросу" writes the reply into the REST editor', async () => {
      await openAt(page, `${origin}/ui/api-client`);
      await page.getByRole('button', { name: 'Новый запрос' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: /^HTTP$/ }).click();
      const url = page.getByLabel('URL-адрес', { exact: true });
      await url.waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await chat(page).waitFor();
      await fake.clear();
      const reply = { protocol: 'rest', contextVariant: 'page', request: { url: 'http://orders.test/api/orders?id={{orderId}}', method: 'POST' }, paramsV1: [{ key: 'orderId', value: { type: 'STRING', value: '42' } }], explanation: 'Запрос заказа по номеру' };
      await ask(page, `say: ${JSON.stringify(reply)}`);
      await lastAnswer(page).getByText('Запрос заказа по номеру').waitFor();
      // the active provider now speaks the responses flavour (OpenCode's gpt-5)
      const [call] = await chatCalls(fake);
      const system = call.body.input[0];
      assert(call.route === 'responses' && system.role === 'system' && system.content.includes('contextVariant') && system.content.includes('Протокол: rest'), 'the REST instructions');
      await shot(page, 'ai-chat-rest');
      await lastAnswer(page).getByRole('button', { name: 'Применить к запросу' }).click();
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the address', async () => (await url.inputValue()) === 'http://orders.test/api/orders?id={{orderId}}', LIMIT);
      assert((await page.locator('.zevu-http-method .ant-select-selection-item').innerText()) === 'POST', 'the method');
      await waitFor('one row', async () => (await page.getByLabel('Ключ строки 1').inputValue()) === 'id', LIMIT);
      // a reply for another context is refused and asked again
      await page.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await fake.clear();
      await ask(page, `say: ${JSON.stringify({ ...reply, contextVariant: 'dashboard-send' })}`);
      assert((await chatCalls(fake)).length === 3, 'the other context was not asked again twice');
      await lastAnswer(page).getByText('contextVariant в ответе (dashboard-send) не совпадает с контекстом (page)').waitFor();
      assert((await lastAnswer(page).getByRole('button', { name: 'Применить к запросу' }).count()) === 0, 'a refused reply can be applied');
    });

    await check('the dashboard\'s "Отправить запрос" drawer holds its own conversation and applies the reply', async () => {
      await page.keyboard.press('Escape');
      const collection = await backend.call('POST', '/core/api/collections', { name: 'Коллекция ассистента' });
      assert(collection.status === 200 && collection.body.id, `no collection: ${JSON.stringify(collection)}`);
      const request = await backend.call('POST', `/core/api/requests/${collection.body.id}`, { type: 'REQUEST', protocol: 'HTTP', name: 'Заказ', method: 'GET', url: 'http://orders.test/api/old' });
      assert(request.status === 200, `no request: ${JSON.stringify(request)}`);
      const fav = await backend.call('POST', `/core/favorites?${new URLSearchParams({ type: 'COLLECTION', resourceName: 'Коллекция ассистента' })}`);
      assert(fav.status === 200, `not a favourite: ${JSON.stringify(fav)}`);
      await page.goto(`${origin}/`);
      const collections = page.locator('.zevu-dash-card', { has: page.locator('h3', { hasText: 'Мои коллекции' }) });
      await collections.locator('[data-collection="Коллекция ассистента"]').waitFor({ timeout: LIMIT });
      await collections.locator('li:has(> .zevu-dash-row [data-collection="Коллекция ассистента"])').first().locator('> .zevu-dash-row .zevu-dash-fold').click();
      const row = collections.locator('.zevu-dash-request[data-request="Заказ"]');
      await row.locator('.zevu-dash-menu').click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Отправить запрос' }).click();
      const drawer = page.locator('.zevu-send-request-drawer .ant-drawer-content');
      const url = drawer.getByLabel('URL-адрес', { exact: true });
      await waitFor('the stored address', async () => (await url.inputValue()) === 'http://orders.test/api/old', LIMIT);
      await drawer.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await chat(page).waitFor({ timeout: LIMIT });
      await fake.clear();
      const reply = { protocol: 'rest', contextVariant: 'dashboard-send', request: { url: 'http://orders.test/api/new', method: 'PUT' }, paramsV1: [], explanation: 'Новый адрес заказа' };
      await ask(page, `say: ${JSON.stringify(reply)}`);
      await lastAnswer(page).getByText('Новый адрес заказа').waitFor();
      assert((await chatCalls(fake)).length === 1, 'the reply for the drawer was refused');
      await shot(page, 'ai-chat-dashboard-send');
      await lastAnswer(page).getByRole('button', { name: 'Применить к запросу' }).click();
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the new address in the drawer', async () => (await url.inputValue()) === 'http://orders.test/api/new', LIMIT);
      assert((await drawer.locator('.zevu-http-method .ant-select-selection-item').innerText()) === 'PUT', 'the method');
      assert(new URL(page.url()).pathname === '/', `the drawer left the dashboard: ${page.url()}`);
      // A long conversation: the list draws the messages near the view only, and the start when scrolled to.
      await drawer.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await chat(page).waitFor({ timeout: LIMIT });
      for (let i = 1; i <= 15; i++) await ask(page, `say: ${JSON.stringify({ ...reply, explanation: `Ответ номер ${i}` })}`);
      assert((await total(page)) === 32, `${await total(page)} messages`);
      await lastAnswer(page).getByText('Ответ номер 15').waitFor();
      const drawn = await chat(page).locator('.zevu-ai-row').count();
      assert(drawn < 24, `${drawn} of 32 messages in the page`);
      await chat(page).locator('.zevu-ai-messages').evaluate((el) => { el.scrollTop = 0; });
      await chat(page).locator('.zevu-ai-row[data-index="0"]').getByText('Новый адрес заказа', { exact: false }).waitFor({ timeout: LIMIT });
      assert((await chat(page).locator('.zevu-ai-row[data-index="31"]').count()) === 0, 'the end is still drawn at the start');
      await shot(page, 'ai-chat-long-start');
      await page.keyboard.press('Escape');
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
    });

    await check('"Применить к сценарию (3 узла)" adds the proposed steps to the scenario editor and lays them out', async () => {
      await page.keyboard.press('Escape');
      const made = await backend.call('POST', `/core/scenarios/${encodeURIComponent('Сценарий ассистента')}?maxVersions=10`);
      assert(made.status === 200 && made.body.id, `no scenario: ${JSON.stringify(made)}`);
      await page.goto(`${origin}/ui/scenarios/list/${made.body.id}`);
      await page.locator('.zevu-scenario-editor .react-flow__renderer').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-scenario-editor').getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await chat(page).getByText('Опишите, что должен делать сценарий', { exact: false }).waitFor();
      await checkAccessibility(page, 'ai-chat-scenario-empty');
      const proposal = {
        nodes: [
          { id: 'temp_1', type: 'SCRIPT', name: 'Подготовка', description: 'Готовит данные', properties: { script: null } },
          { id: 'temp_2', type: 'TIMER', name: 'Пауза', properties: { duration: 'PT1S' } },
          { id: 'temp_3', type: 'REST', name: 'Запрос', properties: {} },
        ],
        edges: [{ sourceId: 'temp_1', targetId: 'temp_2' }, { sourceId: 'temp_2', targetId: 'temp_3', type: 'DEFAULT' }],
        explanation: 'Три шага подряд',
      };
      await fake.clear();
      await ask(page, `say: \`\`\`json\n${JSON.stringify(proposal)}\n\`\`\``);
      await lastAnswer(page).getByText('Три шага подряд').waitFor();
      const [call] = await chatCalls(fake);
      assert(JSON.stringify(call.body).includes('temp_1'), 'the scenario instructions do not ask for temporary ids');
      await shot(page, 'ai-chat-scenario');
      await lastAnswer(page).getByRole('button', { name: 'Применить к сценарию (3 узла)' }).click();
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      const nodes = page.locator('.zevu-scenario-editor .react-flow__node');
      await waitFor('three nodes', async () => (await nodes.count()) === 3, LIMIT);
      const places = await nodes.evaluateAll((els) => els.map((el) => {
        const m = /translate\(([-\d.]+)px,\s*([-\d.]+)px\)/.exec(el.style.transform);
        return [el.querySelector('[data-kind]')?.getAttribute('data-kind'), m ? [Number(m[1]), Number(m[2])] : null];
      }));
      const at = Object.fromEntries(places);
      assert(at.SCRIPT && at.TIMER && at.REST, `the steps shown: ${JSON.stringify(places)}`);
      const distinct = new Set(Object.values(at).map((p) => p.join(','))).size === 3;
      const ordered = (a, b) => a[0] < b[0] || a[1] < b[1];
      assert(distinct && ordered(at.SCRIPT, at.TIMER) && ordered(at.TIMER, at.REST), `not laid out along the flow: ${JSON.stringify(at)}`);
      assert((await page.locator('.zevu-scenario-editor .react-flow__edge').count()) === 2, 'the two connections');
      await shot(page, 'ai-scenario-applied');
      // The REST step's request editor holds its own conversation ("scenario-edit") and applies to its drawer.
      const rest = page.locator('.zevu-scenario-editor .react-flow__node', { has: page.locator('[data-kind="REST"]') });
      const pickIn = async (label, option) => {
        const select = rest.getByRole('combobox', { name: label, exact: true }).locator('xpath=ancestor::div[contains(concat(" ", @class, " "), " ant-select ")][1]');
        await select.click();
        await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: option }).first().click();
        await waitFor(`"${option}" chosen`, async () => (await select.locator('.ant-select-selection-item').innerText()).includes(option), LIMIT);
      };
      await pickIn('Выберите коллекцию', 'Коллекция ассистента');
      await pickIn('Выберите запрос', 'Заказ');
      await rest.getByRole('button', { name: 'Редактировать запрос', exact: true }).click();
      const editor = page.locator('.zevu-step-drawer-request .ant-drawer-content');
      const address = editor.getByLabel('URL-адрес', { exact: true });
      await waitFor('the stored address in the step\'s editor', async () => (await address.inputValue()) === 'http://orders.test/api/old', LIMIT);
      await editor.getByRole('button', { name: 'Открыть AI-ассистент (Ctrl+L)' }).click();
      await chat(page).locator('.ant-drawer-title', { hasText: 'HTTP запрос' }).waitFor({ timeout: LIMIT });
      assert((await chat(page).getByText('Три шага подряд').count()) === 0, 'the scenario\'s conversation shown for its REST step');
      await fake.clear();
      await ask(page, `say: ${JSON.stringify({ protocol: 'rest', contextVariant: 'scenario-edit', request: { url: 'http://orders.test/api/step' }, paramsV1: [], explanation: 'Адрес для шага' })}`);
      await lastAnswer(page).getByText('Адрес для шага').waitFor();
      assert((await chatCalls(fake)).length === 1, 'the reply for the step was refused');
      await lastAnswer(page).getByRole('button', { name: 'Применить к запросу' }).click();
      await chat(page).waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the address in the step\'s editor', async () => (await address.inputValue()) === 'http://orders.test/api/step', LIMIT);
      await checkAccessibility(page, 'ai-scenario-rest-applied');
      await editor.getByRole('button', { name: 'Отмена', exact: true }).click();
      await editor.waitFor({ state: 'hidden', timeout: LIMIT });
      // back to the stored (empty) scenario, so that leaving asks nothing
      await page.locator('.zevu-scenario-editor .zevu-revert').click();
      await waitFor('the canvas emptied', async () => (await nodes.count()) === 0, LIMIT);
    });

    await check('"Удалить все данные AI провайдеров" empties the list', async () => {
      await page.keyboard.press('Escape');
      await openAt(page, settings);
      await page.getByText('Опасная зона').waitFor();
      await page.getByRole('button', { name: 'Удалить все данные AI провайдеров' }).click();
      const confirm = page.locator('.zevu-confirm');
      await confirm.getByText('Удалить всех AI провайдеров, сохранённые локально API-ключи и связанные настройки? Это действие нельзя отменить.').waitFor();
      await confirm.getByRole('button', { name: 'Подтвердить' }).click();
      await toast(page, 'Все данные AI удалены', { kind: 'any', close: true });
      await page.getByText('Нет настроенных провайдеров').waitFor();
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('ai-provider-store')));
      assert(stored.state.providers.length === 0 && stored.state.activeProviderId === null, 'something is left');
    });

    await check('no page errors', async () => assert(errors.length === 0, errors.join('\n')));
  } finally {
    await browser.close();
    server.close();
    await peers.close();
    await backend.stop();
    fake.stop();
    rmSync(files, { recursive: true, force: true });
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
