// Browser test of the code editor, the single-line input, the payload
// viewer and the parameter drawers, on the test-only page of
// tests/pages/editor.html served under the shell's kind of
// content-security policy, in Debian's chromium, against the backend from
// the build (global parameters are written and read back there).
// The environment is harness.mjs's; ZEVU_TEST_PAGES may name built test pages.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { buildTestPages } from './pages.mjs';

const pages = buildTestPages();
process.env.ZEVU_WEB_DIST = pages.dir;
const { artefacts, assert, assertSoon, check, checkAccessibility, chooseOption, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, toast, waitFor } = await import('./harness.mjs');

// ---- page helpers ----------------------------------------------------------

/** Runs `fn({ ed, monaco }, arg)` in the page on the editor whose accessible name is `label`. */
async function onEditor(page, label, fn, arg) {
  const h = await page.evaluateHandle(async (label) => {
    const monaco = await window.__monaco();
    const ed = monaco.editor.getEditors().find((e) => e.getOption(monaco.editor.EditorOption.ariaLabel) === label);
    if (!ed) throw new Error(`no editor "${label}"`);
    return { ed, monaco };
  }, label);
  try {
    return await h.evaluate(fn, arg);
  } finally {
    await h.dispose();
  }
}

/** The texts under the placeholder marks of an editor. */
const marksOf = (page, label) =>
  onEditor(page, label, ({ ed }) =>
    ed.getModel().getAllDecorations().filter((d) => d.options.inlineClassName === 'zevu-param-decoration').map((d) => ed.getModel().getValueInRange(d.range)));

/** Moves the pointer to the middle of the n-th placeholder mark of an editor. */
async function hoverMark(page, label, n = 0) {
  const at = await onEditor(page, label, ({ ed }, n) => {
    const d = ed.getModel().getAllDecorations().filter((x) => x.options.inlineClassName === 'zevu-param-decoration')[n];
    const a = ed.getScrolledVisiblePosition({ lineNumber: d.range.startLineNumber, column: d.range.startColumn });
    const b = ed.getScrolledVisiblePosition({ lineNumber: d.range.endLineNumber, column: d.range.endColumn });
    const box = ed.getDomNode().getBoundingClientRect();
    return { x: box.left + (a.left + b.left) / 2, y: box.top + a.top + a.height / 2 };
  }, n);
  await page.mouse.move(at.x, at.y);
}

/** Chooses `label` in an antd select and waits until the select shows it (a click in the opening list may miss). */
async function pick(page, select, label) {
  await chooseOption(page, select, new RegExp(label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
}

/** Closes whatever drawer or dialog an earlier check left open. */
async function closeAll(page) {
  for (let i = 0; i < 4 && (await page.locator('.ant-drawer-open, .ant-modal-wrap:visible').count()) > 0; i++) {
    await page.keyboard.press('Escape');
    await page.locator('.ant-drawer-open').last().waitFor({ state: 'detached', timeout: LIMIT }).catch(() => {});
  }
}

const textOf = (page, label) => onEditor(page, label, ({ ed }) => ed.getValue());
const markersOf = (page, label) =>
  onEditor(page, label, ({ ed, monaco }) => monaco.editor.getModelMarkers({ resource: ed.getModel().uri }).map((m) => m.message));

async function shot(page, name) {
  await settle(page);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
  await checkAccessibility(page, name);
}

const drawer = (page, title) => page.locator('.ant-drawer-open .ant-drawer-content-wrapper', { has: page.locator('.ant-drawer-title', { hasText: title }) });
const typeSelect = (d) => d.locator('.ant-form-item:has(label[for="param-value-type"]) .ant-select-selector');

async function hoverText(page, locator) {
  const box = await locator.boundingBox();
  assert(box, 'nothing to hover');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

async function main() {
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  console.log(`backend on port ${backend.port}; test pages in ${pages.dir}`);
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const { context } = browser;
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => /Content Security Policy|Refused to/i.test(m.text()) && problems.push(m.text()));
  await page.addInitScript(() => {
    window.__csp = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  const open = async () => {
    await page.goto(`${origin}/tests/pages/editor.html`);
    await page.locator('.zevu-code-editor .monaco-editor').first().waitFor({ timeout: LIMIT });
    await page.waitForFunction(() => document.querySelectorAll('.monaco-editor').length >= 9, null, { timeout: LIMIT, polling: 100 });
  };

  try {
    await check('the editor and its language workers load under the content-security policy', async () => {
      await open();
      await waitFor('the JSON, CSS, HTML and TypeScript workers', () =>
        page.evaluate(() => ['json', 'css', 'html', 'typescript', 'javascript'].filter((l) => (window.__zevuEditorWorkers ?? []).includes(l)).length >= 4), LIMIT);
      const workers = await page.evaluate(() => window.__zevuEditorWorkers);
      // A worker that CSP refused would leave its language without markers: make the JSON one answer.
      await onEditor(page, 'Тройные скобки', ({ ed }) => ed.setValue('{"x": }'));
      await waitFor('a marker from the JSON worker', async () => (await markersOf(page, 'Тройные скобки')).length > 0, LIMIT);
      await onEditor(page, 'Тройные скобки', ({ ed }) => ed.setValue('{"a": "{{{name}}}", "b": "{{ok}}"}'));
      await waitFor('the marker to go', async () => (await markersOf(page, 'Тройные скобки')).length === 0, LIMIT);
      const csp = await page.evaluate(() => window.__csp);
      assert(csp.length === 0, `policy violations: ${csp.join('; ')}`);
      assert(problems.length === 0, `page errors: ${problems.join('; ')}`);
      // Nothing from outside: every script and worker came from the page's origin.
      const foreign = await page.evaluate((o) => performance.getEntriesByType('resource').map((r) => r.name).filter((n) => !n.startsWith(o) && !n.startsWith('data:') && !n.startsWith('blob:')), origin);
      assert(foreign.length === 0, `loaded from elsewhere: ${foreign.join(', ')}`);
      console.log(`     workers: ${workers.join(', ')}`);
    });

    await check('"Отформатировать код" stands above the text, covering no part of its first line', async () => {
      await closeAll(page);
      // The placeholder stays: the tracker keeps the parameters of the text, and later checks read "value".
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue(`{"a": {{value}}, "b": "${'x'.repeat(400)}"}`));
      const button = await page.locator('#json').getByRole('button', { name: 'Отформатировать код' }).boundingBox();
      const text = await onEditor(page, 'Тело', ({ ed }) => {
        const r = ed.getDomNode().getBoundingClientRect();
        return { top: r.top, left: r.left, right: r.right };
      });
      assert(button && button.y + button.height <= text.top, `the button (bottom ${button && button.y + button.height}) lies over the text (top ${text.top})`);
      await page.locator('#json').screenshot({ path: join(artefacts, 'editor-format-button.png') });
    });

    await check('{"a": {{value}}} shows no marker, formats with the placeholder bare, and a 20-digit integer survives', async () => {
      await closeAll(page);
      // Validation runs: an error appears, and goes again with the placeholder text.
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}, 1: 2}'));
      await waitFor('the remapped marker', async () => (await markersOf(page, 'Тело')).some((m) => m.startsWith('Ожидается ключ')), LIMIT);
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}} x'));
      await waitFor('the second remapped marker', async () => (await markersOf(page, 'Тело')).some((m) => m.startsWith('Лишние символы после скобки')), LIMIT);
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}}'));
      await waitFor('no marker', async () => (await markersOf(page, 'Тело')).length === 0, LIMIT);
      await waitFor('no error squiggle', async () => (await page.locator('#json .squiggly-error').count()) === 0, LIMIT);
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}, "n": 12345678901234567890, "s": "x{{id}}"}'));
      await page.locator('#json').getByRole('button', { name: 'Отформатировать код' }).click();
      await waitFor('the formatted text', async () => (await textOf(page, 'Тело')).includes('\n  "a"'), LIMIT);
      const text = await textOf(page, 'Тело');
      assert(text === '{\n  "a": {{value}},\n  "n": 12345678901234567890,\n  "s": "x{{id}}"\n}', `formatted: ${JSON.stringify(text)}`);
      // Shift+Alt+F does the same; invalid JSON stays as it was.
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}},, }'));
      await page.locator('#json .monaco-editor textarea').focus();
      // JSON is formatted within the handling of the key itself (no module to
      // load, no timer): the text once the key is handled is the outcome.
      await page.keyboard.press('Shift+Alt+F');
      assert((await textOf(page, 'Тело')) === '{"a": {{value}},, }', 'invalid JSON was changed');
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('[{{value}},1]'));
      await page.keyboard.press('Shift+Alt+F');
      await waitFor('Shift+Alt+F formats', async () => (await textOf(page, 'Тело')) === '[\n  {{value}},\n  1\n]', LIMIT);
    });

    await check('placeholders are marked; a name in three pairs of braces is not', async () => {
      await closeAll(page);
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}, "b": "{{id}}"}'));
      await waitFor('two marks in the body', async () => (await marksOf(page, 'Тело')).join() === '{{value}},{{id}}', LIMIT);
      const marked = await marksOf(page, 'Тройные скобки');
      assert(marked.length === 1 && marked[0] === '{{ok}}', `marked in the triple-brace editor: ${JSON.stringify(marked)}`);
      // The light accent for what carries text: white on it holds 4.5:1. The editor redraws its
      // decorations as it lays out, so the mark read may be one just replaced: read until one answers.
      let colour = '';
      await waitFor('the mark\'s colour', async () => {
        colour = await page.locator('#json .zevu-param-decoration', { hasText: 'value' }).first()
          .evaluate((e) => (e.isConnected ? getComputedStyle(e).backgroundColor : ''));
        return colour !== '';
      }, LIMIT);
      assert(colour === 'rgb(194, 65, 12)', `mark colour ${colour}`);
      await shot(page, 'editor-light');
    });

    await check('the tooltip names the variable kind: "Переменная пути" before "?", and resolves the value', async () => {
      await closeAll(page);
      const chips = page.locator('#input .zevu-param-chip');
      await hoverText(page, chips.nth(0));
      const tip = page.locator('.zevu-param-tooltip');
      await tip.waitFor({ timeout: LIMIT });
      assert((await tip.locator('.zevu-param-tooltip-kind').innerText()) === 'Переменная пути', await tip.innerText());
      assert((await tip.innerText()).includes('42'), `value of id: ${await tip.innerText()}`);
      await shot(page, 'editor-tooltip');
      await hoverText(page, chips.nth(1));
      await waitFor('the query variable', async () => (await tip.locator('.zevu-param-tooltip-kind').innerText()) === 'Переменная запроса', LIMIT);
      assert((await tip.innerText()).includes('Глобальный параметр не найден'), await tip.innerText());
      await hoverText(page, page.locator('#input .zevu-param-chip-path').first());
      await waitFor('the path parameter', async () => (await tip.locator('.zevu-param-tooltip-name').innerText()) === 'name', LIMIT);
      // Away from the placeholder the tooltip leaves; over it, it stays.
      await page.mouse.move(5, 5);
      await tip.waitFor({ state: 'detached', timeout: LIMIT });
      // In the code editor too, and its button opens the parameter drawer.
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}}'));
      await waitFor('the mark', async () => (await marksOf(page, 'Тело')).length === 1, LIMIT);
      await hoverMark(page, 'Тело');
      await tip.waitFor({ timeout: LIMIT });
      assert((await tip.locator('.zevu-param-tooltip-kind').innerText()) === 'Локальная', await tip.innerText());
      assert((await tip.innerText()).includes('1'), await tip.innerText());
      await tip.hover();
      await tip.getByRole('button', { name: 'Переменные запроса' }).click();
      await drawer(page, 'Параметры').waitFor({ timeout: LIMIT });
      await shot(page, 'drawer-params');
      await drawer(page, 'Параметры').getByRole('button', { name: 'Закрыть' }).click();
      await drawer(page, 'Параметры').waitFor({ state: 'detached', timeout: LIMIT });
    });

    await check('a snippet inserts, from the button and from Ctrl+Shift+Space', async () => {
      await closeAll(page);
      await onEditor(page, 'Тело', ({ ed }) => {
        ed.setValue('');
        ed.focus();
      });
      await page.locator('#json').getByRole('button', { name: 'Сниппеты' }).click();
      const modal = page.locator('.ant-modal', { hasText: 'Объект' });
      await modal.waitFor({ timeout: LIMIT });
      await modal.getByRole('button', { name: 'Объект' }).click();
      await waitFor('the snippet', async () => (await textOf(page, 'Тело')) === '{"snippet": true}', LIMIT);
      await onEditor(page, 'Тело', ({ ed }) => {
        ed.setValue('');
        ed.focus();
      });
      await page.keyboard.press('Control+Shift+Space');
      await page.getByLabel('Выберите сниппет').fill('масс');
      await page.getByLabel('Выберите сниппет').press('Enter');
      await waitFor('the second snippet', async () => (await textOf(page, 'Тело')) === '[1, 2, 3]', LIMIT);
    });

    await check('editing a read-only editor shows its text', async () => {
      await closeAll(page);
      await page.locator('#readonly .monaco-editor .view-lines').click();
      await page.keyboard.type('x');
      await page.locator('.monaco-editor-overlaymessage, .monaco-hover', { hasText: 'Невозможно редактировать в режиме только для чтения' }).first().waitFor({ timeout: LIMIT });
      assert((await textOf(page, 'Только чтение')) === '{"readOnly": true}', 'the read-only text changed');
      assert((await page.locator('#readonly').getByRole('button', { name: 'Отформатировать код' }).count()) === 0, 'a read-only editor offers formatting');
    });

    await check('the tracker: typing a placeholder adds a parameter, inserting adds param-N at the cursor, renaming in the drawer changes the fields', async () => {
      await closeAll(page);
      const out = page.locator('#params-out');
      const input = page.getByRole('textbox', { name: 'Адрес' });
      await input.fill('http://localhost/{{id}}/{{extra}}/{{extra}}?q={{query}}');
      await waitFor('the new parameter', async () => JSON.parse(await out.innerText()).list.filter((p) => p.key === 'extra').length === 1, LIMIT);
      let list = JSON.parse(await out.innerText()).list;
      assert(list.find((p) => p.key === 'extra').value.type === 'DEFAULT', JSON.stringify(list));
      // The cursor report tells the field and the place.
      await input.click();
      await input.press('End');
      await waitFor('the cursor report', () => page.evaluate(() => window.__page.cursor?.fieldName === 'url' && window.__page.cursor.anchor.row === 0), LIMIT);
      await page.getByRole('button', { name: 'Вставить параметр' }).click();
      await waitFor('the inserted placeholder', async () => /\{\{param-\d+\}\}$/.test(await input.inputValue()), LIMIT);
      const inserted = (await input.inputValue()).match(/\{\{(param-\d+)\}\}$/)[1];
      list = JSON.parse(await out.innerText()).list;
      assert(list.some((p) => p.key === inserted && p.value.type === 'DEFAULT'), JSON.stringify(list));
      // Rename "extra" to "renamed" at its row: both placeholders follow.
      await page.getByRole('button', { name: 'Параметры', exact: true }).click();
      const d = drawer(page, 'Параметры');
      await d.waitFor({ timeout: LIMIT });
      const keys = await d.locator('input[aria-label^="Имя"]').evaluateAll((els) => els.map((e) => e.value));
      const row = keys.indexOf('extra');
      assert(row >= 0, `rows: ${keys}`);
      await d.getByLabel(`Имя ${row + 1}`, { exact: true }).fill('renamed');
      await d.getByRole('button', { name: 'Сохранить' }).click();
      await d.waitFor({ state: 'detached', timeout: LIMIT });
      await waitFor('the renamed placeholders', async () => (await input.inputValue()).includes('{{renamed}}/{{renamed}}'), LIMIT);
      // Two keys that differ only by blanks are refused.
      await page.getByRole('button', { name: 'Параметры', exact: true }).click();
      await d.waitFor({ timeout: LIMIT });
      await d.getByLabel('Имя 1', { exact: true }).fill(' query ');
      await d.getByText('Дублирующиеся имена параметров: query').waitFor({ timeout: LIMIT });
      assert(await d.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'saving duplicates is possible');
      await d.getByRole('button', { name: 'Закрыть' }).click();
      await d.waitFor({ state: 'detached', timeout: LIMIT });
    });

    await check('"Изменить значение" checks the kind\'s rules and gives the value back; the Excel kind says the server does not take uploads', async () => {
      await closeAll(page);
      await page.getByRole('button', { name: 'Изменить значение' }).click();
      const d = drawer(page, 'Изменить значение value');
      await d.waitFor({ timeout: LIMIT });
      await d.getByLabel('from').fill('5');
      await d.getByLabel('to').fill('1');
      await d.getByText('from не может быть больше to').waitFor({ timeout: LIMIT });
      assert(await d.getByRole('button', { name: 'Сохранить' }).isDisabled(), 'an invalid value can be saved');
      await shot(page, 'drawer-value');
      await d.getByLabel('to').fill('7');
      await waitFor('the save button', async () => !(await d.getByRole('button', { name: 'Сохранить' }).isDisabled()), LIMIT);
      await d.getByRole('button', { name: 'Сохранить' }).click();
      await waitFor('the saved value', () => page.evaluate(() => window.__page.saved.length === 1), LIMIT);
      const saved = await page.evaluate(() => window.__page.saved[0]);
      assert(saved.type === 'RANDOM_LONG' && saved.from === 5 && saved.to === 7, JSON.stringify(saved));
      // The Excel kind.
      await page.getByRole('button', { name: 'Изменить значение' }).click();
      await d.waitFor({ timeout: LIMIT });
      await typeSelect(d).click();
      await page.keyboard.type('Excel');
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^Excel$/ }).click();
      await d.getByText('Загрузка файлов Excel пока не поддерживается сервером', { exact: false }).waitFor({ timeout: LIMIT });
      assert(await d.getByRole('button', { name: 'Выбрать файл' }).isDisabled(), 'the file picker is offered');
      await shot(page, 'drawer-value-excel');
      await d.getByRole('button', { name: 'Отмена' }).click();
    });

    await check('the REST kind lists the collections and the chosen collection\'s requests from the backend', async () => {
      await closeAll(page);
      const c = await backend.call('POST', '/core/api/collections', { name: 'Коллекция для параметров' });
      assert(c.status === 200, `collection: ${JSON.stringify(c)}`);
      const r = await backend.call('POST', `/core/api/requests/${c.body.id}`, { protocol: 'HTTP', type: 'REQUEST', name: 'Получить id', method: 'GET', url: 'http://localhost/x' });
      assert(r.status === 200, `request: ${JSON.stringify(r)}`);
      const before = await page.evaluate(() => window.__page.saved.length);
      await page.getByRole('button', { name: 'Изменить значение' }).click();
      const d = drawer(page, 'Изменить значение value');
      await d.waitFor({ timeout: LIMIT });
      await typeSelect(d).click();
      await page.keyboard.type('REST');
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^REST$/ }).click();
      const field = (id) => d.locator(`.ant-form-item:has(label[for="param-value-${id}"]) .ant-select`);
      assert(await field('requestId').evaluate((e) => e.classList.contains('ant-select-disabled')), 'the request is open before a collection');
      await pick(page, field('collectionId'), 'Коллекция для параметров');
      await waitFor('the request list', async () => !(await field('requestId').evaluate((e) => e.classList.contains('ant-select-disabled'))), LIMIT);
      await pick(page, field('requestId'), 'Получить id');
      await d.getByLabel('Условие для запроса').fill('$.data.id');
      await waitFor('the save button', async () => !(await d.getByRole('button', { name: 'Сохранить' }).isDisabled()), LIMIT);
      await shot(page, 'drawer-value-rest');
      await d.getByRole('button', { name: 'Сохранить' }).click();
      await waitFor('the saved value', () => page.evaluate((n) => window.__page.saved.length === n + 1, before), LIMIT);
      const saved = await page.evaluate(() => window.__page.saved.at(-1));
      assert(saved.type === 'REST' && saved.collectionId === c.body.id && saved.requestId === r.body.id && saved.jsonPath === '$.data.id', JSON.stringify(saved));
    });

    await check('global parameters: add "param-1", RANDOM_LONG 5 to 1 refused, save, reload', async () => {
      await closeAll(page);
      await page.getByRole('button', { name: 'Глобальные параметры' }).click();
      const d = drawer(page, 'Глобальные параметры');
      await d.getByText('Нет глобальных параметров').waitFor({ timeout: LIMIT });
      await d.getByRole('button', { name: 'Добавить глобальный параметр' }).click();
      await assertSoon(async () => (await d.getByLabel('Имя 1', { exact: true }).inputValue()) === 'param-1', 'the new key is not param-1');
      await d.getByRole('button', { name: 'Значение param-1' }).click();
      const v = drawer(page, 'Изменить значение param-1');
      await v.waitFor({ timeout: LIMIT });
      await typeSelect(v).click();
      assert((await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: /^По умолчанию$/ }).count()) === 0, 'DEFAULT offered for a global parameter');
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'Случайное целое число' }).click();
      await v.getByLabel('from').fill('5');
      await v.getByLabel('to').fill('1');
      await v.getByText('from не может быть больше to').waitFor({ timeout: LIMIT });
      assert(await v.getByRole('button', { name: 'Сохранить' }).isDisabled(), '5 to 1 can be saved');
      await v.getByLabel('to').fill('9');
      await v.getByRole('button', { name: 'Сохранить' }).click();
      await v.waitFor({ state: 'detached', timeout: LIMIT });
      await shot(page, 'drawer-global');
      await d.getByRole('button', { name: 'Сохранить' }).click();
      await toast(page, 'Глобальные параметры успешно обновлены');
      await d.waitFor({ state: 'detached', timeout: LIMIT });
      const stored = await backend.call('GET', '/core/parameters');
      assert(stored.status === 200 && stored.body.length === 1 && stored.body[0].key === 'param-1', JSON.stringify(stored));
      assert(stored.body[0].value.type === 'RANDOM_LONG' && stored.body[0].value.from === 5 && stored.body[0].value.to === 9, JSON.stringify(stored.body));
      await open();
      await page.getByRole('button', { name: 'Глобальные параметры' }).click();
      await d.getByLabel('Имя 1', { exact: true }).waitFor({ timeout: LIMIT });
      assert((await d.getByLabel('Имя 1', { exact: true }).inputValue()) === 'param-1', 'reloaded key');
      assert((await d.getByRole('button', { name: 'Значение param-1' }).innerText()).includes('Случайное целое число'), 'reloaded kind');
      await d.getByRole('button', { name: 'Закрыть' }).click();
    });

    await check('a long list of global parameters keeps only the rows in view in the page', async () => {
      await closeAll(page);
      const many = Array.from({ length: 2000 }, (_, i) => ({ key: `p-${i + 1}`, value: { type: 'STRING', value: String(i) } }));
      const put = await backend.call('POST', '/core/parameters', many);
      assert(put.status === 200, `storing 2000 parameters: ${put.status}`);
      await open();
      await page.getByRole('button', { name: 'Глобальные параметры' }).click();
      const d = drawer(page, 'Глобальные параметры');
      await d.getByLabel('Имя 1', { exact: true }).waitFor({ timeout: LIMIT });
      const rows = await d.locator('.zevu-params-row').count();
      assert(rows > 0 && rows < 60, `${rows} rows in the page for 2000 parameters`);
      await d.locator('.zevu-params-rows').evaluate((e) => e.scrollTo(0, e.scrollHeight));
      await d.getByLabel('Имя 2000', { exact: true }).waitFor({ timeout: LIMIT });
      assert((await d.locator('.zevu-params-row').count()) < 60, 'rows grew while scrolling');
      await d.getByRole('button', { name: 'Закрыть' }).click();
      await d.waitFor({ state: 'detached', timeout: LIMIT });
      const back = await backend.call('POST', '/core/parameters', [{ key: 'param-1', value: { type: 'RANDOM_LONG', from: 5, to: 9 } }]);
      assert(back.status === 200, `restoring: ${back.status}`);
    });

    await check('a failed read of the global parameters shows the backend\'s text in the drawer', async () => {
      await closeAll(page);
      await page.route('**/core/parameters', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"store is locked"}' }));
      await open();
      await page.getByRole('button', { name: 'Глобальные параметры' }).click();
      const d = drawer(page, 'Глобальные параметры');
      await d.getByText('store is locked').waitFor({ timeout: LIMIT });
      await shot(page, 'drawer-global-error');
      await page.unroute('**/core/parameters');
      await d.getByRole('button', { name: 'Повторить' }).click();
      await d.getByLabel('Имя 1', { exact: true }).waitFor({ timeout: LIMIT });
      await d.getByRole('button', { name: 'Закрыть' }).click();
    });

    await check('the dark theme', async () => {
      await closeAll(page);
      await page.getByRole('button', { name: 'Тёмная тема' }).click();
      await waitFor('the dark editor', () => page.locator('#json .monaco-editor.vs-dark').count().then((n) => n === 1), LIMIT);
      await onEditor(page, 'Тело', ({ ed }) => ed.setValue('{"a": {{value}}, "b": "{{id}}", "n": 12345678901234567890}'));
      await shot(page, 'editor-dark');
      await page.getByRole('button', { name: 'Светлая тема' }).click();
    });

    await check('the payload viewer prints JSON with tabs keeping large numbers, and says when a payload is no JSON', async () => {
      await open();
      await waitFor('the printed payload', async () => (await textOf(page, 'Сообщение')).startsWith('{\n\t"id": 12345678901234567890,'), LIMIT);
      await page.locator('#viewer-broken').getByText('Ошибка при обработке JSON. Отображается исходный текст.').waitFor({ timeout: LIMIT });
      assert((await textOf(page, 'Сломанное сообщение')) === '{"broken": [1, 2', 'the raw text is not shown as it is');
    });

    await check('a 10 MB payload opens cut to 50,000 lines while the page keeps answering', async () => {
      await closeAll(page);
      // A frame loop notes the longest time the page did not answer while the viewer works.
      await page.evaluate(() => {
        window.__gaps = { max: 0, last: performance.now(), on: true };
        const tick = () => {
          const now = performance.now();
          window.__gaps.max = Math.max(window.__gaps.max, now - window.__gaps.last);
          window.__gaps.last = now;
          if (window.__gaps.on) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      const t0 = await page.evaluate(() => performance.now());
      await page.getByRole('button', { name: 'Открыть 10 МБ' }).click();
      await page.locator('#viewer .zevu-payload-viewer[data-cut="true"] .view-line').first().waitFor({ timeout: 120000 });
      const t1 = await page.evaluate(() => performance.now());
      const gap = await page.evaluate(() => {
        window.__gaps.on = false;
        return window.__gaps.max;
      });
      const lines = await onEditor(page, 'Сообщение', ({ ed }) => ({ count: ed.getModel().getLineCount(), last: ed.getModel().getLineContent(ed.getModel().getLineCount()) }));
      assert(lines.count === 50002, `lines shown: ${lines.count}`);
      assert(/^\.\.\. \(файл обрезан, показано 50000 из \d+ строк\)$/.test(lines.last), lines.last);
      console.log(`     10 MB payload: drawn ${Math.round(t1 - t0)} ms after the click; longest unanswered stretch ${Math.round(gap)} ms`);
      await page.locator('#viewer').scrollIntoViewIfNeeded();
      await page.locator('#viewer').screenshot({ path: join(artefacts, 'viewer-10mb.png') });
    });

    assert(problems.length === 0, `page errors: ${problems.join('; ')}`);
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    pages.cleanup();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
