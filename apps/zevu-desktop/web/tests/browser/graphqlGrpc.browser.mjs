// Browser test of the API client's GraphQL and gRPC panels, in Debian's
// chromium against the built pages, the backend, the GraphQL server of
// tests/fakes (Debian's node-graphql), the graphql-ws server of tests/fakes
// (npm graphql-ws) and the gRPC Echo servers of the peer harness (grpc++,
// with and without server reflection), all on loopback: the schema loaded,
// explorer checks writing the query, a query sent, a commented subscription
// run until it completes; methods by reflection, a unary call, a client
// stream of two messages, a bidirectional echo, a ".proto" upload; saved
// responses of both.
//
// Nothing here is skipped: without the backend or a server the test fails
// with the reason. The environment is harness.mjs's.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  artefacts, assert, check as checkWith, checkAccessibility, checkout, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor,
} from './harness.mjs';

const fakes = join(checkout, 'tests/fakes');
const echoProto = join(checkout, 'libs/requests/grpc/testdata/echo.proto');

/** A Node server of tests/fakes on a free loopback port; `env` for Debian's packages. */
async function startFake(script, env = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'zevu-gql-fake-'));
  const ready = join(dir, 'ready');
  const child = spawn(process.execPath, [join(fakes, script), '--host', '127.0.0.1', '--port', '0', '--ready', ready], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env } });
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
  const [host, port] = readFileSync(ready, 'utf8').trim().split(' ');
  rmSync(dir, { recursive: true, force: true });
  return { host, port: Number(port), stop: () => child.kill('SIGTERM') };
}

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `api-client-${name}.png`) });
  await checkAccessibility(page, `api-client-${name}`);
}

const row = (page, kind, name) => page.locator(`.zevu-tree-row[data-kind="${kind}"][data-name="${name}"]`);
const logRows = (page) => page.locator('.zevu-gql-response .zevu-live-row');
const events = (page) => page.locator('.zevu-grpc-event');
const plain = (s) => s.replace(/\u00a0/g, ' ');

/** The text of the editor found by `scope` (Monaco draws it line by line). */
async function editorText(page, scope) {
  return plain(await page.locator(`${scope} .monaco-editor .view-lines`).first().innerText());
}

async function typeInto(page, scope, text) {
  const ed = page.locator(`${scope} .monaco-editor`).first();
  await ed.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

async function pickMethod(page, service, name) {
  await page.locator('.zevu-grpc-method').click();
  await page.locator(`.zevu-select-grpc-method .ant-select-item-option[title="${service}/${name}"]`).click();
  await page.locator(`.zevu-grpc-method .ant-select-selection-item[title="${service}/${name}"]`).waitFor({ timeout: LIMIT });
}

async function main() {
  mkdirSync(artefacts, { recursive: true });
  if (!existsSync(join(fakes, 'node_modules'))) throw new Error(`${fakes}/node_modules is missing: run scripts/install-fake-deps`);
  const backend = await startBackend();
  await backend.call('PUT', '/core/user/settings', { lang: 'RU' });
  const gql = await startFake('graphql_fake.js', { NODE_PATH: '/usr/share/nodejs:/usr/lib/nodejs' });
  const gqlWs = await startFake('graphql_ws_fake.js');
  const peers = await startPeers(['grpc', 'grpc-plain']);
  const server = await startPageServer(backend.port, []);
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  console.log(`backend on ${backend.port}; graphql on ${gql.port}; graphql-ws on ${gqlWs.port}; grpc ${peers.grpc.target}, without reflection ${peers['grpc-plain'].target}`);
  let n = 0;
  const check = (name, fn) => checkWith(name, async () => {
    try {
      await fn();
    } catch (e) {
      await page.screenshot({ path: join(artefacts, `api-client-gg-failed-${++n}.png`) }).catch(() => {});
      throw e;
    }
  });
  try {
    const c = (await backend.call('POST', '/core/api/collections', { name: 'Схемы' })).body;
    const add = (rec) => backend.call('POST', `/core/api/requests/${c.id}`, { type: 'REQUEST', ...rec });
    const op = (query) => ({ query, variables: {}, operationType: 'QUERY' });
    await add({ protocol: 'GRAPHQL', name: 'Книги', url: `http://127.0.0.1:${gql.port}/graphql`, operation: op('') });
    await add({ protocol: 'GRAPHQL', name: 'Счётчик', url: `http://127.0.0.1:${gqlWs.port}/graphql`, operation: op('') });
    const grpcRec = (name, url) => ({
      protocol: 'GRPC', name, url, metadata: [], params: [], authorization: { type: 'NO_AUTH' }, messages: [{ sequence: 1, payload: '{}', enabled: true }],
      settings: { tlsEnabled: false, serverCertificateVerificationEnabled: true, serverNameOverride: '', includeDefaultValuesInResponse: true, maxResponseMessageSizeMb: 10, connectionTimeoutMs: 0, authority: '' },
    });
    await add(grpcRec('Эхо', peers.grpc.target));
    await add(grpcRec('Без рефлексии', peers['grpc-plain'].target));

    await check('GraphQL: the schema loads and its status line counts the types', async () => {
      await page.goto(`${base}/ui/api-client`);
      await row(page, 'collection', 'Схемы').click();
      await row(page, 'request', 'Книги').click();
      await page.locator('.zevu-gql-panel').waitFor({ timeout: LIMIT });
      // Query, Mutation, Book, String, ID and Boolean.
      await page.getByRole('status').getByText('Схема загружена · 6 типов', { exact: true }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-gql-row[data-path="Query.book"]').waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-gql-row[data-path="Query.book.name"]').count()) === 0, 'a deprecated field is hidden at start');
      await shot(page, 'graphql-schema');
    });

    await check('GraphQL: explorer checks write the query; the deprecated switch and the search narrow the tree', async () => {
      await page.getByRole('checkbox', { name: 'Выбрать Query.book', exact: true }).check();
      await page.getByRole('checkbox', { name: 'Выбрать Query.book.title', exact: true }).check();
      await page.getByLabel('Значение Query.book(id)', { exact: true }).fill('1');
      await waitFor('the written query', async () => /query Book \{\s*book\(id: "1"\) \{\s*title\s*\}\s*\}/.test(await editorText(page, '.zevu-gql-editors')), LIMIT);
      await page.getByRole('button', { name: 'Показывать устаревшие поля' }).click();
      await page.locator('.zevu-gql-row[data-path="Query.book.name"]').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Скрывать устаревшие поля' }).click();
      await page.getByPlaceholder('Поиск полей').fill('addBook');
      await waitFor('only the mutation left', async () => {
        const paths = await page.locator('.zevu-gql-row').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')));
        return paths.join(',') === 'Mutation,Mutation.addBook';
      }, LIMIT);
      await shot(page, 'graphql-explorer');
      await page.getByPlaceholder('Поиск полей').fill('');
    });

    await check('GraphQL: a query is sent; the answer is logged and can be saved', async () => {
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await toast(page, 'Запрос успешно отправлен', { kind: 'any', close: true });
      await page.locator('.zevu-gql-response [data-status="200"]').waitFor({ timeout: LIMIT });
      await logRows(page).filter({ hasText: '"title": "Dune"' }).waitFor({ timeout: LIMIT });
      await logRows(page).filter({ hasText: 'query Book' }).waitFor({ timeout: LIMIT });
      // The filters: responses only.
      await page.locator('.ant-select', { has: page.getByRole('combobox', { name: 'Фильтр лога' }) }).click();
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option[title="Ответы"]').click();
      await waitFor('responses only', async () => (await logRows(page).count()) === 1, LIMIT);
      await page.locator('.ant-select-dropdown:visible').waitFor({ state: 'hidden', timeout: LIMIT });
      await shot(page, 'graphql-query');
      await page.getByRole('button', { name: 'Сохранить ответ', exact: true }).click();
      await toast(page, 'Ответ успешно сохранен', { kind: 'any', close: true });
      await row(page, 'response', 'Книги(1)').waitFor({ timeout: LIMIT });
      // Ctrl+S keeps the written query.
      await page.locator('.zevu-gql-editors .monaco-editor').first().click();
      await page.keyboard.press('Control+s');
      await toast(page, 'Запрос успешно сохранен', { kind: 'any', close: true });
      const stored = (await backend.call('GET', `/core/api/requests/list/${c.id}`)).body.find((r) => r.name === 'Книги');
      assert(/book\(id: "1"\)/.test(stored?.operation?.query ?? ''), JSON.stringify(stored?.operation));
      assert(stored.operation.operationName === 'Book' && stored.operation.operationType === 'QUERY', JSON.stringify(stored.operation));
    });

    await check('GraphQL: a saved response opens with its answer', async () => {
      await row(page, 'response', 'Книги(1)').click();
      await page.locator('.zevu-gql-response [data-status="200"]').waitFor({ timeout: LIMIT });
      await logRows(page).filter({ hasText: 'Dune' }).waitFor({ timeout: LIMIT });
    });

    await check('GraphQL: the local schema refuses a broken text and is saved from SDL', async () => {
      await row(page, 'request', 'Счётчик').click();
      await page.locator('.zevu-gql-panel').waitFor({ timeout: LIMIT });
      // The graphql-ws server answers no introspection over HTTP.
      await page.getByRole('status').getByText(/^Схема не загружена/).waitFor({ timeout: LIMIT });
      // The failed introspection is told in a toast too.
      await toast(page, 'Something went wrong', { kind: 'error', close: true });
      await page.getByRole('button', { name: 'Загрузить локальную схему' }).click();
      const drawer = page.locator('.zevu-gql-local-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await typeInto(page, '.zevu-gql-local-drawer', '{"data": {}}');
      await drawer.getByText('Схема не может быть сохранена. Проверьте формат SDL или introspection JSON.').waitFor({ timeout: LIMIT });
      assert(await drawer.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'a broken schema cannot be saved');
      await typeInto(page, '.zevu-gql-local-drawer', 'type Query { hello: String }\ntype Subscription { finite: Int counter(from: Int, count: Int): Int }');
      await shot(page, 'graphql-local-schema');
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.getByRole('status').getByText(/^Схема загружена · \d+ типов$/).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-gql-row[data-path="Subscription.finite"]').waitFor({ timeout: LIMIT });
    });

    await check('GraphQL: "# comment" then "subscription S" runs a live session until COMPLETE', async () => {
      await typeInto(page, '.zevu-gql-editors', '# a comment first\nsubscription S { finite }');
      // The hand-written query is read back into the explorer's checks.
      await page.getByRole('checkbox', { name: 'Выбрать Subscription.finite', exact: true }).and(page.locator(':checked')).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await logRows(page).filter({ hasText: 'Операция завершена' }).waitFor({ timeout: LIMIT });
      await logRows(page).filter({ hasText: '"finite": 2' }).waitFor({ timeout: LIMIT });
      await logRows(page).filter({ hasText: '"finite": 1' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-gql-panel[data-state="disconnected"]').waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Отправить', exact: true }).waitFor({ timeout: LIMIT });
      const state = await (await fetch(`http://127.0.0.1:${gqlWs.port}/_fake/state`)).json();
      assert(state.total >= 1 && state.active === 0, JSON.stringify(state));
      await shot(page, 'graphql-subscription');
    });

    await check('GraphQL: stopping a running subscription ends it at the server', async () => {
      await typeInto(page, '.zevu-gql-editors', 'subscription Ticks { counter(from: 1, count: 100000, intervalMs: 20) }');
      await page.getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-gql-panel[data-state="connected"]').waitFor({ timeout: LIMIT });
      // The request and at least three results (the rows in view move on as results come).
      await waitFor('three results', async () => Number(await page.locator('.zevu-gql-response .zevu-live-log').getAttribute('data-count')) >= 4, LIMIT);
      await page.getByRole('button', { name: 'Остановить', exact: true }).click();
      await page.locator('.zevu-gql-panel[data-state="disconnected"]').waitFor({ timeout: LIMIT });
      await waitFor('the server-side subscription to end', async () => (await (await fetch(`http://127.0.0.1:${gqlWs.port}/_fake/state`)).json()).active === 0, LIMIT);
    });

    await check('gRPC: methods by reflection, grouped by service', async () => {
      await row(page, 'request', 'Эхо').click();
      await page.locator('.zevu-grpc-panel').waitFor({ timeout: LIMIT });
      await page.getByText('Используется URL запроса для server reflection').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-method').click();
      const options = page.locator('.zevu-select-grpc-method .ant-select-item-option:not(.ant-select-item-option-disabled)');
      await options.first().waitFor({ timeout: LIMIT });
      const titles = await options.evaluateAll((els) => els.map((e) => e.getAttribute('title')));
      assert(titles.join(',') === 'zevu.test.Echo/Chat,zevu.test.Echo/Join,zevu.test.Echo/Split,zevu.test.Echo/Unary', titles.join(','));
      await page.locator('.zevu-select-grpc-method .zevu-grpc-service', { hasText: 'zevu.test.Echo' }).waitFor();
      await settle(page);
      await page.screenshot({ path: join(artefacts, 'api-client-grpc-methods.png') });
      // The method list is the selector's own pop-up; the panel is checked once it is closed.
      await page.keyboard.press('Escape');
      await page.locator('.zevu-select-grpc-method').waitFor({ state: 'hidden', timeout: LIMIT });
      await checkAccessibility(page, 'api-client-grpc-methods');
    });

    await check('gRPC: a unary call; an upper-case metadata key is refused, a lower-case one echoed', async () => {
      await pickMethod(page, 'zevu.test.Echo', 'Unary');
      await typeInto(page, '.zevu-grpc-message', '{"text": "привет", "count": 1}');
      await page.getByRole('tab', { name: 'Метаданные' }).click();
      await page.getByRole('button', { name: 'Добавить строку' }).click();
      await page.getByLabel('Ключ строки 1', { exact: true }).fill('X-Trace');
      await page.getByLabel('Значение строки 1', { exact: true }).fill('t-1');
      await page.getByText('Ключ metadata должен быть в lowercase ASCII').waitFor({ timeout: LIMIT });
      assert(await page.getByRole('button', { name: 'Вызвать', exact: true }).isDisabled(), 'an upper-case key stops the call');
      await page.getByLabel('Ключ строки 1', { exact: true }).fill('x-trace');
      await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
      await events(page).filter({ hasText: '"text":"привет","count":2' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-response [data-code="0"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-response').getByRole('tab', { name: 'Метаданные' }).click();
      await page.locator('.zevu-grpc-response').getByRole('cell', { name: 'echo-x-trace' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-response').getByRole('tab', { name: 'Трейлеры' }).click();
      await page.locator('.zevu-grpc-response').getByRole('cell', { name: 'served-by' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-response').getByRole('tab', { name: 'Ответ' }).click();
      await events(page).first().getByRole('button', { name: 'Показать событие' }).click();
      await page.locator('.zevu-grpc-json').first().waitFor({ timeout: LIMIT });
      await shot(page, 'grpc-unary');
      await page.getByRole('button', { name: 'Сохранить ответ', exact: true }).click();
      await toast(page, 'Ответ успешно сохранен', { kind: 'any', close: true });
      await row(page, 'response', 'Эхо(1)').waitFor({ timeout: LIMIT });
      await page.getByRole('tab', { name: 'Сообщение' }).click();
      // A call the server refuses shows its status and message.
      await typeInto(page, '.zevu-grpc-message', '{"text": "fail"}');
      await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
      await page.locator('.zevu-grpc-response [data-code="9"]', { hasText: 'told to fail' }).waitFor({ timeout: LIMIT });
      await shot(page, 'grpc-unary-refused');
    });

    await check('gRPC: a client stream of two messages, after an empty finish is refused', async () => {
      await pickMethod(page, 'zevu.test.Echo', 'Join');
      await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
      await page.getByRole('button', { name: 'Завершить стриминг' }).click();
      await toast(page, 'Отправьте хотя бы одно сообщение перед завершением стрима', { kind: 'any', close: true });
      await typeInto(page, '.zevu-grpc-message', '{"text": "a"}');
      await page.locator('.zevu-grpc-stream-tools').getByRole('button', { name: 'Отправить', exact: true }).click();
      await typeInto(page, '.zevu-grpc-message', '{"text": "b"}');
      await page.locator('.zevu-grpc-stream-tools').getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.getByText('В очереди: 2').waitFor({ timeout: LIMIT });
      await waitFor('two outbound messages shown', async () => (await page.locator('.zevu-grpc-event[data-direction="OUTBOUND"]').count()) === 2, LIMIT);
      await page.getByRole('button', { name: 'Завершить стриминг' }).click();
      await events(page).filter({ hasText: '"text":"a+b","count":2' }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-panel[data-running="idle"]').waitFor({ timeout: LIMIT });
    });

    await check('gRPC: a bidirectional stream echoes each message until it is stopped', async () => {
      await pickMethod(page, 'zevu.test.Echo', 'Chat');
      await typeInto(page, '.zevu-grpc-message', '{"text": "ping"}');
      await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
      await page.locator('.zevu-grpc-panel[data-running="bidi"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-event[data-direction="INBOUND"]', { hasText: '"text":"ping"' }).waitFor({ timeout: LIMIT });
      await typeInto(page, '.zevu-grpc-message', '{"text": "pong"}');
      await page.locator('.zevu-grpc-stream-tools').getByRole('button', { name: 'Отправить', exact: true }).click();
      await page.locator('.zevu-grpc-event[data-direction="INBOUND"]', { hasText: '"text":"pong"' }).waitFor({ timeout: LIMIT });
      await page.getByText('Стрим активен').waitFor();
      await shot(page, 'grpc-bidi');
      await page.getByRole('button', { name: 'Отмена', exact: true }).first().click();
      await page.locator('.zevu-grpc-panel[data-running="idle"]').waitFor({ timeout: LIMIT });
    });

    await check('gRPC: without reflection a ".proto" upload gives the methods, and a call goes', async () => {
      await row(page, 'request', 'Без рефлексии').click();
      await page.locator('.zevu-grpc-panel').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-grpc-method').click();
      await page.locator('.zevu-select-grpc-method').getByText('Не удалось загрузить методы').waitFor({ timeout: LIMIT });
      await toast(page, 'reflection unavailable', { kind: 'error', close: true });
      await page.keyboard.press('Escape');
      await page.getByRole('switch', { name: '.proto' }).click();
      const drawer = page.locator('.zevu-grpc-proto-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await drawer.locator('input[type="file"]').setInputFiles(echoProto);
      await drawer.getByText('echo.proto').waitFor({ timeout: LIMIT });
      await drawer.locator('.monaco-editor', { hasText: 'service Echo' }).waitFor({ timeout: LIMIT });
      await shot(page, 'grpc-proto');
      await drawer.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Схема .proto загружена', { kind: 'any', close: true });
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      assert(await page.getByRole('switch', { name: '.proto' }).isChecked(), 'the switch is on');
      await pickMethod(page, 'zevu.test.Echo', 'Split');
      await typeInto(page, '.zevu-grpc-message', '{"text": "n", "count": 3}');
      await page.getByRole('button', { name: 'Вызвать', exact: true }).click();
      await events(page).filter({ hasText: '"text":"n-2"' }).waitFor({ timeout: LIMIT });
      await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
      await toast(page, 'Запрос успешно сохранен', { kind: 'any', close: true });
      const stored = (await backend.call('GET', `/core/api/requests/list/${c.id}`)).body.find((r) => r.name === 'Без рефлексии');
      assert(typeof stored?.proto === 'number' && stored.method?.name === 'Split', JSON.stringify(stored));
      await shot(page, 'grpc-proto-call');
    });

    await check('gRPC: a saved response opens with its events', async () => {
      if (!(await row(page, 'response', 'Эхо(1)').isVisible())) await row(page, 'request', 'Эхо').locator('.zevu-tree-expander').click();
      await row(page, 'response', 'Эхо(1)').click();
      await events(page).filter({ hasText: '"text":"привет","count":2' }).waitFor({ timeout: LIMIT });
      await shot(page, 'grpc-saved');
    });
    await check('gRPC: a new draft is added to a collection with its address and method', async () => {
      await page.getByRole('button', { name: 'Новый запрос' }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: /^gRPC$/ }).click();
      await page.locator('.zevu-grpc-panel[data-request^="-"]').waitFor({ timeout: LIMIT });
      await page.getByLabel('Адрес сервера', { exact: true }).fill(peers.grpc.target);
      await page.locator('.zevu-grpc-panel:not([data-methods="0"])').waitFor({ timeout: LIMIT });
      await pickMethod(page, 'zevu.test.Echo', 'Unary');
      await page.getByRole('button', { name: 'Добавление в коллекцию', exact: true }).click();
      const dialog = page.locator('.zevu-api-add');
      await dialog.getByLabel('Имя запроса').fill('Черновик gRPC');
      await dialog.getByLabel('Коллекция').click();
      await page.locator('.zevu-select-add-collection:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="Схемы"]').click();
      await dialog.getByRole('button', { name: 'Добавить' }).click();
      await toast(page, 'Запрос успешно создан', { kind: 'any', close: true });
      await row(page, 'request', 'Черновик gRPC').waitFor({ timeout: LIMIT });
      const stored = (await backend.call('GET', `/core/api/requests/list/${c.id}`)).body.find((r) => r.name === 'Черновик gRPC');
      assert(stored?.protocol === 'GRPC' && stored.url === peers.grpc.target && stored.method?.name === 'Unary' && stored.settings?.serverCertificateVerificationEnabled === true, JSON.stringify(stored));
      await page.locator('.zevu-ws-tab[data-title="Черновик gRPC"][data-dirty="false"]').waitFor({ timeout: LIMIT });
    });
    assert(errors.length === 0, `page errors:\n${errors.join('\n')}`);
  } finally {
    if (errors.length) console.log(`page errors:\n${errors.join('\n')}`);
    await browser.close();
    server.close();
    gql.stop();
    gqlWs.stop();
    await peers.close();
    await backend.stop();
  }
}

await main().catch((e) => {
  console.log(`FAIL the test could not run\n     ${String(e.stack || e)}`);
  process.exitCode = 1;
});
finish();
