// The scenario editor ("/ui/scenarios/list/:scenarioId") in Debian's
// chromium against the real backend, with scenarios, stored requests and
// templates made through the backend's own operations: drops into a
// sub-process, refused connections, deletion with rewiring, grouping, the
// gateway switch, auto layout, undo and redo by keys, saving and reading
// back, the save's questions, start variables, the export file (and its
// import), version mode, the edge and sub-process drawers, the states of
// the page. Screenshots go to ZEVU_ARTEFACTS.
//   ZEVU_EDITOR_ONLY=<pattern>  runs only the checks whose names match
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  artefacts, assert, assertSoon, backendBin, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, toast, waitFor,
} from './harness.mjs';

const ONLY = process.env.ZEVU_EDITOR_ONLY ? new RegExp(process.env.ZEVU_EDITOR_ONLY) : null;
let failures = 0;
let shown = null;
/** One check; a failing one leaves a picture of the page as it was. */
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, async () => {
  try {
    await fn();
  } catch (e) {
    await shown?.screenshot({ path: join(artefacts, `scenario-editor-failed-${++failures}.png`) }).catch(() => {});
    throw e;
  }
}) : undefined);

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200 && r.status !== 201 && r.status !== 204) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

// ---- stored graphs -----------------------------------------------------------

const script = (uuid, x, y = 40, extra = {}) => ({
  uuid, type: 'SCRIPT', name: uuid, iterations: 1, position: { x, y },
  properties: { type: 'SCRIPT', hasErrorEvent: false, script: `vars.${uuid} = 1` }, ...extra,
});
const edge = (a, b, type = 'DEFAULT', more = {}) => ({ id: `${a}_${b}`, sourceRef: a, targetRef: b, type, ...more });

/** A process with the incoming and outgoing edge ids of its top-level nodes filled in. */
function graphOf(nodes, edges, more = {}) {
  for (const n of nodes) {
    n.sourceRefs = edges.filter((e) => e.targetRef === n.uuid).map((e) => e.id);
    n.targetRefs = edges.filter((e) => e.sourceRef === n.uuid).map((e) => e.id);
  }
  return { nodes, edges, boundaryEvents: [], errors: [], ...more };
}

async function addScenario(backend, name, schema, startVariables = [], query = '') {
  const s = await call(backend, 'POST', `/core/scenarios/${encodeURIComponent(name)}?maxVersions=10${query}`);
  if (schema) await call(backend, 'PUT', '/core/scenarios', { id: s.id, name, startVariables, schema });
  return s.id;
}

// ---- the page ------------------------------------------------------------------

const node = (page, id) => page.locator(`.react-flow__node[data-id="${id}"]`);
const edgeEl = (page, id) => page.locator(`.react-flow__edge[data-id="${id}"]`);
const edgeIds = (page) => page.locator('.react-flow__edge').evaluateAll((els) => els.map((e) => e.getAttribute('data-id')).sort());
const nodeIds = (page) => page.locator('.react-flow__node').evaluateAll((els) => els.map((e) => e.getAttribute('data-id')).sort());
/** A node's place as the canvas draws it (absolute canvas units). */
const placeOf = (page, id) => node(page, id).evaluate((el) => {
  const m = /translate\(([-\d.]+)px,\s*([-\d.]+)px\)/.exec(el.style.transform);
  return m ? [Math.round(Number(m[1])), Math.round(Number(m[2]))] : null;
});

/** Checks what the page shows with axe (which waits for its animations) and keeps its picture. */
async function look(page, name) {
  await checkAccessibility(page, name);
  await page.screenshot({ path: join(artefacts, `${name}.png`) });
}

async function openEditor(page, origin, id) {
  await page.goto(`${origin}/ui/scenarios/list/${id}`);
  await page.locator('.zevu-scenario-editor .react-flow__renderer').waitFor({ timeout: LIMIT });
  // every node measured and shown
  await page.waitForFunction(() => [...document.querySelectorAll('.react-flow__node')].every((n) => getComputedStyle(n).visibility === 'visible'), null, { timeout: LIMIT, polling: 100 });
}

/** Drags from one handle to another with the mouse, as a user draws a connection. */
async function connectHandles(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
  await page.mouse.up();
}

const handle = (page, id, kind) => node(page, id).locator(kind === 'target' ? '.react-flow__handle.target' : `.react-flow__handle[data-handle="${kind}"]`);

/** Ctrl with the key that is "я" in the Russian layout (and Shift), as chromium gets it from that layout. */
async function pressCyrillicZ(page, shift) {
  const cdp = await page.context().newCDPSession(page);
  const key = shift ? 'Я' : 'я';
  const modifiers = 2 | (shift ? 8 : 0);
  for (const type of ['rawKeyDown', 'keyUp']) {
    await cdp.send('Input.dispatchKeyEvent', { type, key, code: 'KeyZ', windowsVirtualKeyCode: 90, nativeVirtualKeyCode: 90, modifiers });
  }
  await cdp.detach();
}

async function saveAndWait(page) {
  await page.locator('.zevu-save').click();
  await toast(page, 'Сценарий успешно обновлен');
  await page.waitForFunction(() => document.querySelector('.zevu-save')?.disabled === true, null, { timeout: LIMIT, polling: 100 });
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  mkdirSync(artefacts, { recursive: true });
  const backend = await startBackend();
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  shown = page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // leaving a page with unsaved edits: the browser's own question is answered "leave"
  page.on('dialog', (d) => void d.accept());

  try {
    // A chain X → Y → Z, a sub-process with one child, and an exclusive gateway with two conditions.
    const mainId = await addScenario(backend, 'Основной', graphOf(
      [
        { ...script('sp', 40, 400), type: 'SUB_PROCESS', name: 'Подпроцесс', properties: { type: 'SUB_PROCESS', hasErrorEvent: false }, dimension: { width: 640, height: 320 },
          children: [script('c1', 40, 80)], edges: [] },
        script('x', 40, 40), script('y', 420, 40), script('z', 800, 40),
        { uuid: 'g', type: 'EXCLUSIVE_GATEWAY', name: 'Исключающий шлюз', iterations: 1, position: { x: 1200, y: 60 }, properties: null },
        script('a', 1400, 0), script('b', 1400, 200),
      ],
      [edge('x', 'y'), edge('y', 'z', 'DEFAULT', { script: { script: 'vars.n = 2', format: 'javascript' } }), edge('z', 'g'),
        edge('g', 'a', 'GATEWAY', { conditionExpression: '${n == 2}' }), edge('g', 'b', 'GATEWAY', { conditionExpression: '${n != 2}' })],
    ));

    await run('canvas: a stored scenario with a sub-process is drawn with its steps, edges, palette and mini-map', async () => {
      await openEditor(page, origin, mainId);
      assert(JSON.stringify(await nodeIds(page)) === JSON.stringify(['a', 'b', 'c1', 'g', 'sp', 'x', 'y', 'z']), `nodes: ${await nodeIds(page)}`);
      assert(JSON.stringify(await edgeIds(page)) === JSON.stringify(['g_a', 'g_b', 'x_y', 'y_z', 'z_g']), `edges: ${await edgeIds(page)}`);
      await page.locator('.zevu-editor-header', { hasText: 'Основной' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-edge-if').count()) === 2, 'two "ЕСЛИ" labels');
      assert(await page.locator('.zevu-edge-plus-active[data-edge="y_z"]').count() === 1, 'the scripted edge\'s "+" is not active');
      await page.locator('.react-flow__minimap').waitFor({ timeout: LIMIT });
      await look(page, 'scenario-editor');
    });

    const dropId = await addScenario(backend, 'Вложение', graphOf([
      { ...script('sp', 40, 40), type: 'SUB_PROCESS', name: 'Подпроцесс', properties: { type: 'SUB_PROCESS', hasErrorEvent: false }, dimension: { width: 640, height: 320 }, children: [], edges: [] },
    ], []));

    await run('a REST step dragged from the palette onto the sub-process becomes its child, clamped inside', async () => {
      await openEditor(page, origin, dropId);
      const box = await node(page, 'sp').boundingBox();
      await page.locator('.zevu-palette-item[data-kind="REST"]').dragTo(node(page, 'sp'), { targetPosition: { x: box.width - 10, y: box.height - 10 } });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node[data-kind="REST"], .react-flow__node:has([data-kind="REST"])').length === 1, null, { timeout: LIMIT, polling: 100 });
      const id = await page.locator('.react-flow__node:has(.zevu-task[data-kind="REST"])').getAttribute('data-id');
      assert(/^[a-f][0-9a-f]{7}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id), `id ${id}`);
      // clamped: the whole card lies inside the sub-process
      const inner = await node(page, id).boundingBox();
      const outer = await node(page, 'sp').boundingBox();
      assert(inner.x + inner.width <= outer.x + outer.width + 1 && inner.y + inner.height <= outer.y + outer.height + 1, `not clamped: ${JSON.stringify({ inner, outer })}`);
      // a fresh REST step has no request yet: the save asks, and the confirmed save goes to the list
      await page.locator('.zevu-save').click();
      // A click while the question still zooms in can land beside its button.
      await page.locator('.zevu-validation-modal .ant-modal-content').waitFor({ timeout: LIMIT });
      await settle(page);
      await page.locator('.zevu-validation-modal').getByRole('button', { name: 'Подтвердить' }).click();
      await page.waitForURL((u) => u.pathname.startsWith('/ui/scenarios') && !u.pathname.includes(`/${dropId}`), { timeout: LIMIT });
      const stored = await call(backend, 'GET', `/core/scenarios/${dropId}`);
      const sp = stored.schema.nodes.find((n) => n.uuid === 'sp');
      assert(sp.children.some((c) => c.uuid === id && c.type === 'REST'), `children: ${JSON.stringify(sp.children.map((c) => c.uuid))}`);
      assert(!stored.schema.nodes.some((n) => n.uuid === id), 'the step is also at the top level');
    });

    await run('refused connections: a cycle, a self-loop, a child to a top-level step; an allowed one is drawn', async () => {
      await openEditor(page, origin, mainId);
      const before = await edgeIds(page);
      await connectHandles(page, handle(page, 'z', 'DEFAULT'), handle(page, 'x', 'target'));
      await connectHandles(page, handle(page, 'x', 'DEFAULT'), handle(page, 'x', 'target'));
      await connectHandles(page, handle(page, 'c1', 'DEFAULT'), handle(page, 'a', 'target'));
      assert(JSON.stringify(await edgeIds(page)) === JSON.stringify(before), `edges after refused ones: ${await edgeIds(page)}`);
      assert(await page.locator('.zevu-save').isDisabled(), 'a refused connection changed the scenario');
      await connectHandles(page, handle(page, 'x', 'DEFAULT'), handle(page, 'z', 'target'));
      await edgeEl(page, 'x_z').waitFor({ state: 'attached', timeout: LIMIT });
      assert(!(await page.locator('.zevu-save').isDisabled()), 'an allowed connection left "Сохранить" disabled');
    });

    await run('deleting the middle of X → Y → Z by the Delete key leaves X → Z; Ctrl+Z brings Y back, Ctrl+Shift+Z removes it again', async () => {
      await openEditor(page, origin, mainId);
      await node(page, 'y').locator('.zevu-node-kind').click();
      await page.keyboard.press('Delete');
      await node(page, 'y').waitFor({ state: 'detached', timeout: LIMIT });
      await edgeEl(page, 'x_z').waitFor({ state: 'attached', timeout: LIMIT });
      assert((await edgeEl(page, 'x_y').count()) === 0 && (await edgeEl(page, 'y_z').count()) === 0, 'Y\'s edges stayed');
      await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+z');
      await node(page, 'y').waitFor({ timeout: LIMIT });
      await edgeEl(page, 'x_y').waitFor({ state: 'attached', timeout: LIMIT });
      assert((await edgeEl(page, 'x_z').count()) === 0, 'undo kept X → Z');
      await page.keyboard.press('Control+Shift+z');
      await node(page, 'y').waitFor({ state: 'detached', timeout: LIMIT });
      await edgeEl(page, 'x_z').waitFor({ state: 'attached', timeout: LIMIT });
      // the Russian layout: the same key is "я"
      await pressCyrillicZ(page, false);
      await node(page, 'y').waitFor({ timeout: LIMIT });
      await pressCyrillicZ(page, true);
      await node(page, 'y').waitFor({ state: 'detached', timeout: LIMIT });
    });

    await run('three steps selected with Ctrl are grouped into a new sub-process; only the edges between the two sets go', async () => {
      await openEditor(page, origin, mainId);
      await node(page, 'x').locator('.zevu-node-kind').click();
      await node(page, 'y').locator('.zevu-node-kind').click({ modifiers: ['Control'] });
      await node(page, 'z').locator('.zevu-node-kind').click({ modifiers: ['Control'] });
      await page.locator('.zevu-group-selection').click();
      await page.waitForFunction(() => document.querySelectorAll('.zevu-group').length === 2, null, { timeout: LIMIT, polling: 100 });
      assert(JSON.stringify(await edgeIds(page)) === JSON.stringify(['g_a', 'g_b', 'x_y', 'y_z']), `edges: ${await edgeIds(page)}`);
      await page.screenshot({ path: join(artefacts, 'scenario-editor-grouped.png') });
      await saveAndWait(page);
      const stored = await call(backend, 'GET', `/core/scenarios/${mainId}`);
      const group = stored.schema.nodes.find((n) => n.type === 'SUB_PROCESS' && n.uuid !== 'sp');
      assert(group && /^SUB_PROCESS_/.test(group.uuid), `group: ${JSON.stringify(stored.schema.nodes.map((n) => n.uuid))}`);
      assert(JSON.stringify(group.children.map((c) => c.uuid).sort()) === '["x","y","z"]', `children: ${JSON.stringify(group.children.map((c) => c.uuid))}`);
      assert(JSON.stringify(group.edges.map((e) => e.id).sort()) === '["x_y","y_z"]', `inner edges: ${JSON.stringify(group.edges)}`);
    });

    // Each of the following works on a scenario of its own.
    const gatewayId = await addScenario(backend, 'Шлюз', graphOf(
      [script('s', 40, 100), { uuid: 'g', type: 'EXCLUSIVE_GATEWAY', name: 'Исключающий шлюз', iterations: 1, position: { x: 420, y: 120 }, properties: null }, script('a', 700, 0), script('b', 700, 260)],
      [edge('s', 'g'), edge('g', 'a', 'GATEWAY', { conditionExpression: '${x == 1}', script: { script: 'vars.k = 1', format: 'javascript' } }), edge('g', 'b', 'GATEWAY', { conditionExpression: '${x != 1}' })],
    ));

    await run('gateway edge drawer: script and condition tabs with the help; switching to parallel drops the conditions, keeps the script', async () => {
      await openEditor(page, origin, gatewayId);
      await page.locator('.zevu-edge-if[data-edge="g_a"]').click();
      const drawer = page.locator('.zevu-gateway-drawer .ant-drawer-content');
      await drawer.waitFor({ timeout: LIMIT });
      await drawer.getByText('Изменить соединение').waitFor({ timeout: LIMIT });
      const condition = drawer.getByRole('textbox', { name: 'Условие перехода' });
      assert((await condition.inputValue()) === '${x == 1}', `condition: ${await condition.inputValue()}`);
      await drawer.locator('.zevu-condition-help').getByText('Jakarta Expression Language 4.0', { exact: false }).waitFor({ timeout: LIMIT });
      await settle(page);
      // the drawer opens under the pointer that clicked the edge: a hovered link is drawn lighter
      await page.mouse.move(0, 0);
      await look(page, 'scenario-editor-gateway-edge');
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });

      await node(page, 'g').locator('.zevu-gateway-sign').click();
      await page.locator('.zevu-gateway-menu .ant-dropdown-menu-item', { hasText: 'Параллельный шлюз' }).waitFor({ timeout: LIMIT });
      await settle(page);
      await checkAccessibility(page, 'scenario-editor-gateway-menu');
      await page.locator('.zevu-gateway-menu .ant-dropdown-menu-item', { hasText: 'Параллельный шлюз' }).click();
      await page.waitForFunction(() => document.querySelectorAll('.zevu-edge-if').length === 0, null, { timeout: LIMIT, polling: 100 });
      await node(page, 'g').locator('.zevu-gateway-name', { hasText: 'Параллельный шлюз' }).waitFor({ timeout: LIMIT });
      // and back: the conditions do not come back
      await node(page, 'g').locator('.zevu-gateway-sign').click();
      await page.locator('.zevu-gateway-menu .ant-dropdown-menu-item[data-menu-id$="-EXCLUSIVE_GATEWAY"]').click();
      await node(page, 'g').locator('.zevu-gateway-name', { hasText: 'Исключающий шлюз' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-edge-if').count()) === 0, 'the conditions came back');
      await saveAndWait(page);
      const stored = await call(backend, 'GET', `/core/scenarios/${gatewayId}`);
      const out = stored.schema.edges.filter((e) => e.sourceRef === 'g');
      assert(out.every((e) => e.type === 'GATEWAY' && !e.conditionExpression), `edges: ${JSON.stringify(out)}`);
      assert(out.find((e) => e.id === 'g_a')?.script?.script === 'vars.k = 1', 'the script was dropped');
    });

    const layoutId = await addScenario(backend, 'Раскладка', graphOf(
      [script('p', 900, 500), script('q', 100, 900), script('r', 500, 10)],
      [edge('p', 'q'), edge('q', 'r')],
    ));
    // a second stored version, so that the first one is not the current one
    await call(backend, 'PUT', '/core/scenarios', { id: layoutId, name: 'Раскладка', startVariables: [], schema: graphOf([script('p', 900, 520), script('q', 100, 900), script('r', 500, 10)], [edge('p', 'q'), edge('q', 'r')]) });

    /** Laid out: one column each, 380 apart from x = 40, all at the first step's height (it has no predecessor). */
    const laidOut = async (page) => {
      const [p, q, r] = [await placeOf(page, 'p'), await placeOf(page, 'q'), await placeOf(page, 'r')];
      return p?.[0] === 40 && q?.[0] === 420 && r?.[0] === 800 && p[1] === q[1] && q[1] === r[1];
    };
    const places = async (page) => `p ${await placeOf(page, 'p')}, q ${await placeOf(page, 'q')}, r ${await placeOf(page, 'r')}`;

    await run('auto layout puts the chain in columns 380 apart; Ctrl+Z puts it back, Ctrl+Shift+Z lays it out again', async () => {
      await openEditor(page, origin, layoutId);
      const before = await places(page);
      await page.locator('.zevu-auto-layout').click();
      await waitFor('the laid-out places', () => laidOut(page), LIMIT).catch(async (e) => { throw new Error(`${e.message}: ${await places(page)}`); });
      await page.screenshot({ path: join(artefacts, 'scenario-editor-layout.png') });
      await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+z');
      await waitFor('the places before the layout', async () => (await places(page)) === before, LIMIT);
      await page.keyboard.press('Control+Shift+z');
      await waitFor('the laid-out places again', () => laidOut(page), LIMIT);
    });

    await run('save, reload: the same graph with the same places comes back', async () => {
      await openEditor(page, origin, layoutId);
      await page.locator('.zevu-auto-layout').click();
      await waitFor('the laid-out places', () => laidOut(page), LIMIT);
      await saveAndWait(page);
      const shown = { nodes: await nodeIds(page), edges: await edgeIds(page), places: await places(page) };
      await page.reload();
      await page.locator('.react-flow__node[data-id="p"]').waitFor({ timeout: LIMIT });
      const again = { nodes: await nodeIds(page), edges: await edgeIds(page), places: await places(page) };
      assert(JSON.stringify(shown) === JSON.stringify(again), `before ${JSON.stringify(shown)}, after ${JSON.stringify(again)}`);
      assert(await page.locator('.zevu-save').isDisabled(), 'a reloaded scenario counts as changed');
    });

    // A script step without its script does not pass validation.
    const invalidId = await addScenario(backend, 'Без скрипта', graphOf([{ ...script('e', 40, 40), name: 'Пустой', properties: { type: 'SCRIPT', hasErrorEvent: false, script: null } }, script('f', 420, 40)], []));

    await run('an invalid save asks "Подтверждение сохранения"; cancelled, the edits stay unsaved; confirmed, it is stored and the list opens', async () => {
      await openEditor(page, origin, invalidId);
      await connectHandles(page, handle(page, 'e', 'DEFAULT'), handle(page, 'f', 'target'));
      await edgeEl(page, 'e_f').waitFor({ state: 'attached', timeout: LIMIT });
      await page.locator('.zevu-save').click();
      const dialog = page.locator('.zevu-validation-modal .ant-modal-content');
      await dialog.waitFor({ timeout: LIMIT });
      await dialog.getByText('Подтверждение сохранения').waitFor({ timeout: LIMIT });
      await dialog.locator('.zevu-validation-entry', { hasText: 'Пустой' }).click();
      await dialog.getByText('Скрипт обязателен').first().waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-validation');
      await dialog.getByRole('button', { name: 'Отмена' }).click();
      await dialog.waitFor({ state: 'hidden', timeout: LIMIT });
      // the step shows its problem; the save stays possible; nothing was stored
      await node(page, 'e').locator('.zevu-task-errors', { hasText: 'Скрипт обязателен' }).waitFor({ timeout: LIMIT });
      assert(!(await page.locator('.zevu-save').isDisabled()), '"Сохранить" disabled after the cancelled question');
      assert((await call(backend, 'GET', `/core/scenarios/${invalidId}`)).schema.edges.length === 0, 'stored before the answer');
      await page.locator('.zevu-save').click();
      await dialog.waitFor({ timeout: LIMIT });
      await settle(page);
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      await page.waitForURL((u) => u.pathname === '/ui/scenarios' || u.pathname === '/ui/scenarios/list', { timeout: LIMIT });
      assert((await call(backend, 'GET', `/core/scenarios/${invalidId}`)).schema.edges.some((e) => e.id === 'e_f'), 'the forced save was not stored');
    });

    // A scenario whose version store is full: ten saves of a changed process.
    const fullId = await addScenario(backend, 'Полный', null);
    for (let i = 0; i < 10; i++) {
      await call(backend, 'PUT', '/core/scenarios', { id: fullId, name: 'Полный', startVariables: [], schema: graphOf([script('v', 40 + i, 40), script('w', 420, 40)], []) });
    }

    await run('a full version store answers 400: "Предупреждение" offers the forced save, which stores the scenario', async () => {
      await openEditor(page, origin, fullId);
      await connectHandles(page, handle(page, 'v', 'DEFAULT'), handle(page, 'w', 'target'));
      await edgeEl(page, 'v_w').waitFor({ state: 'attached', timeout: LIMIT });
      await page.locator('.zevu-save').click();
      const dialog = page.locator('.zevu-max-versions-modal .ant-modal-content');
      await dialog.waitFor({ timeout: LIMIT });
      await dialog.getByText('Вы достигли максимального количества версий текущего сценария').waitFor({ timeout: LIMIT });
      await dialog.locator('mark', { hasText: 'увеличьте максимальное количество версий.' }).waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-max-versions');
      await dialog.getByRole('button', { name: 'Сохранить принудительно' }).click();
      await toast(page, 'Сценарий успешно обновлен');
      assert((await call(backend, 'GET', `/core/scenarios/${fullId}`)).schema.edges.some((e) => e.id === 'v_w'), 'not stored');
    });

    await run('start variables: "Добавление параметров" adds "variable-1", "Изменить значение" makes it a number; saved with the scenario', async () => {
      await openEditor(page, origin, layoutId);
      await page.locator('.zevu-start-variables-open').click();
      const drawer = page.locator('.zevu-start-variables-drawer .ant-drawer-content');
      await drawer.getByText('Список входных параметров пуст').waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-start-variables-empty');
      await drawer.getByRole('button', { name: 'Добавить входной параметр' }).click();
      await assertSoon(async () => (await drawer.getByLabel('Имя параметра 1').inputValue()) === 'variable-1', 'the new name');
      const kindButton = drawer.getByLabel('Тип параметра 1');
      assert((await kindButton.innerText()).trim() === 'Строка', `kind button: ${await kindButton.innerText()}`);
      await kindButton.click();
      const kind = page.locator('.zevu-variable-type-drawer .ant-drawer-content');
      await kind.getByText('Изменить значение variable-1').waitFor({ timeout: LIMIT });
      // by keyboard: the kind list opens with the arrow key
      await kind.getByLabel('Тип параметра').focus();
      await page.keyboard.press('ArrowDown');
      await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option', { hasText: 'Число' }).click();
      await kind.getByLabel('Значение').fill('5');
      await settle(page);
      await look(page, 'scenario-editor-variable-kind');
      await kind.getByRole('button', { name: 'Сохранить' }).click();
      await kind.waitFor({ state: 'hidden', timeout: LIMIT });
      await waitFor('the kind "Число"', async () => (await kindButton.innerText()).trim() === 'Число', LIMIT);
      // a second one with the same name is refused
      await drawer.getByRole('button', { name: 'Добавить входной параметр' }).click();
      await drawer.getByLabel('Имя параметра 2').fill('variable-1');
      await drawer.getByText('Дублирующиеся имена параметров: variable-1').first().waitFor({ timeout: LIMIT });
      assert(await drawer.locator('.zevu-start-variables-save').isDisabled(), 'saving allowed with a duplicate');
      await drawer.getByRole('button', { name: 'Удалить параметр 2' }).click();
      await settle(page);
      await look(page, 'scenario-editor-start-variables');
      await drawer.locator('.zevu-start-variables-save').click();
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      const stored = await call(backend, 'GET', `/core/scenarios/${layoutId}`);
      assert(JSON.stringify(stored.startVariables) === JSON.stringify([{ name: 'variable-1', type: 'NUMBER', value: 5 }]), `stored: ${JSON.stringify(stored.startVariables)}`);
    });

    // The export: a REST step with a stored request holding a token, a send step with its template.
    const collection = await call(backend, 'POST', '/core/api/collections', { name: 'Экспорт' });
    const request = await call(backend, 'POST', `/core/api/requests/${collection.id}`, {
      type: 'REQUEST', protocol: 'HTTP', name: 'Заказы', method: 'GET', url: 'http://127.0.0.1:9/orders',
      authorization: { type: 'BASIC', username: 'svc', password: 'pw-1' }, headers: [{ key: 'Authorization', value: 'Bearer secret-token', enabled: true }, { key: 'Accept', value: 'application/json', enabled: true }],
    });
    const template = await call(backend, 'POST', `/core/templates/k1/orders?brokerType=KAFKA&templateName=${encodeURIComponent('Заказ')}`, { type: 'KAFKA', key: 'k', content: '{"id":1}', headers: {} });
    const exportId = await addScenario(backend, 'Выгрузка', graphOf([
      { uuid: 'rest', type: 'REST', name: 'Запрос', iterations: 1, position: { x: 40, y: 40 }, properties: { type: 'REST', hasErrorEvent: false, collectionId: collection.id, requestId: request.id, bindingRules: null, headersBindingRules: [] } },
      { uuid: 'send', type: 'SEND_MESSAGE', name: 'Отправка', iterations: 1, position: { x: 420, y: 40 }, properties: { type: 'SEND_MESSAGE', hasErrorEvent: false, templateHeaderId: template.id } },
    ], [edge('rest', 'send')]), [{ name: 'userName', type: 'STRING', value: 'Анна' }]);

    await run('export: the file holds the scenario with its start variables, the request without its token and the template; an import keeps the variables', async () => {
      await openEditor(page, origin, exportId);
      const download = page.waitForEvent('download', { timeout: LIMIT });
      await page.locator('.zevu-export').click();
      const question = page.locator('.zevu-export-secrets-modal .ant-modal-content');
      await question.waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-export-secrets');
      await question.getByRole('button', { name: 'Без секретов' }).click();
      const file = await download;
      assert(file.suggestedFilename() === 'Выгрузка.json', `file name ${file.suggestedFilename()}`);
      const text = readFileSync(await file.path(), 'utf8');
      assert(text.startsWith('{\n  "scenario"'), 'not 2-space JSON');
      const doc = JSON.parse(text);
      assert(doc.scenario.name === 'Выгрузка' && doc.scenario.schema.nodes.length === 2, 'scenario');
      assert(doc.scenario.version.version.length === 6, `version ${doc.scenario.version.version}`);
      assert(JSON.stringify(doc.scenario.startVariables) === JSON.stringify([{ name: 'userName', type: 'STRING', value: 'Анна' }]), `start variables ${JSON.stringify(doc.scenario.startVariables)}`);
      const [req] = doc.resources.requests;
      assert(doc.resources.requests.length === 1 && req.id === request.id && !('internal' in req), `requests ${JSON.stringify(doc.resources.requests)}`);
      assert(!text.includes('secret-token') && !text.includes('pw-1'), 'a secret is in the file');
      assert(req.headers.find((h) => h.key === 'Accept').value === 'application/json', 'a plain header lost its value');
      assert(doc.resources.templates[String(template.id)]?.name === 'Заказ' && !('creationDate' in doc.resources.templates[String(template.id)]), `templates ${JSON.stringify(doc.resources.templates)}`);
      // imported again, the start variables are kept
      const imported = await call(backend, 'POST', `/core/scenarios/${encodeURIComponent('Выгрузка 2')}/import`, doc);
      const again = await call(backend, 'GET', `/core/scenarios/${imported.id}`);
      assert(JSON.stringify(again.startVariables) === JSON.stringify(doc.scenario.startVariables), `imported start variables ${JSON.stringify(again.startVariables)}`);
    });

    // Not validated: stored with a start variable the backend refuses, forced.
    const unvalidated = await addScenario(backend, 'Непроверенный', null);
    await call(backend, 'PUT', '/core/scenarios?force=true', { id: unvalidated, name: 'Непроверенный', startVariables: [{ name: 'userId', type: 'STRING', value: '1' }], schema: graphOf([script('u', 40, 40)], []) });

    await run('export of a scenario that did not pass validation asks "Подтверждение действия" first', async () => {
      const s = await call(backend, 'GET', `/core/scenarios/${unvalidated}`);
      assert(s.validated === false, `validated ${s.validated}`);
      await openEditor(page, origin, unvalidated);
      await page.locator('.zevu-export').click();
      const dialog = page.locator('.zevu-export-invalid-modal .ant-modal-content');
      await dialog.getByText('Вы уверены, что хотите его экспортировать?', { exact: false }).waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-export-invalid');
      const download = page.waitForEvent('download', { timeout: LIMIT });
      await dialog.getByRole('button', { name: 'Подтвердить' }).click();
      const doc = JSON.parse(readFileSync(await (await download).path(), 'utf8'));
      assert(doc.scenario.name === 'Непроверенный' && doc.resources.requests.length === 0, 'file');
    });

    // Drawers of the other edge kinds and of a sub-process.
    const edgesId = await addScenario(backend, 'Соединения', {
      ...graphOf(
        [{ ...script('s', 40, 40), timeout: 'PT5S', properties: { type: 'SCRIPT', hasErrorEvent: true, script: 'x' } }, script('ok', 440, 40), script('err', 440, 260), script('late', 440, 480),
          { ...script('grp', 40, 700), type: 'SUB_PROCESS', name: 'Группа', properties: { type: 'SUB_PROCESS', hasErrorEvent: false }, dimension: { width: 400, height: 200 }, children: [], edges: [] }],
        [edge('s', 'ok'), { id: 's_err', sourceRef: 'boundary_ev_s_err', targetRef: 'err', type: 'ERROR_BOUNDARY_EVENT' }, { id: 's_late', sourceRef: 'boundary_ev_s_late', targetRef: 'late', type: 'TIMER_EVENT' }],
      ),
      boundaryEvents: [
        { id: 'boundary_ev_s_err', name: 'boundary_ev_s_err', attachedRef: 's', targetRef: 's_err', type: 'ERROR', errorDefinition: { id: 'error_ev_def_s_err', errorRef: 'timeout_err', errorCodeVariable: 'errCode', errorMessageVariable: 'errMsg' } },
        { id: 'boundary_ev_s_late', name: 'boundary_ev_s_late', attachedRef: 's', targetRef: 's_late', type: 'TIMER' },
      ],
      errors: [{ id: 'timeout_err', name: 'timeout_err', errorCode: 'E-1', errorMessage: 'boom' }],
    });

    await run('edge drawers: the script of a plain edge is saved; the error edge opens with its global error; a new one is made from a typed name', async () => {
      await openEditor(page, origin, edgesId);
      await page.locator('.zevu-edge-plus[data-edge="s_ok"]').click();
      const scriptDrawer = page.locator('.zevu-script-drawer .ant-drawer-content');
      await scriptDrawer.getByText('Изменить скрипт соединения').waitFor({ timeout: LIMIT });
      await scriptDrawer.locator('.monaco-editor .view-lines').waitFor({ timeout: LIMIT });
      await settle(page);
      await scriptDrawer.locator('.monaco-editor').click();
      await page.keyboard.type('vars.done = true');
      await settle(page);
      await look(page, 'scenario-editor-script-edge');
      await scriptDrawer.locator('.zevu-edge-save').click();
      await scriptDrawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await page.locator('.zevu-edge-plus-active[data-edge="s_ok"]').waitFor({ timeout: LIMIT });

      await page.locator('.zevu-edge-plus[data-edge="s_err"]').click();
      const errorDrawer = page.locator('.zevu-error-drawer .ant-drawer-content');
      await errorDrawer.getByText('Изменение соединения').waitFor({ timeout: LIMIT });
      assert((await errorDrawer.getByRole('textbox', { name: /^\W*Код$/ }).inputValue()) === 'E-1', 'the stored error is not selected');
      assert((await errorDrawer.getByLabel('Переменная кода').inputValue()) === 'errCode', 'variable');
      await settle(page);
      await look(page, 'scenario-editor-error-edge');
      // a typed name that is not an option makes a global error: its id from the ASCII letters, digits and "_"
      await errorDrawer.getByLabel('Ссылка на глобальную переменную').fill('Ошибка-1');
      await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option', { hasText: 'Ошибка-1' }).click();
      await assertSoon(async () => (await errorDrawer.getByRole('textbox', { name: /^\W*Код$/ }).inputValue()) === '', 'a new error has a code');
      await assertSoon(async () => await errorDrawer.locator('.zevu-edge-save').isDisabled(), 'saving allowed without the required fields');
      await errorDrawer.getByRole('textbox', { name: /^\W*Код$/ }).fill('500');
      await errorDrawer.getByRole('textbox', { name: /^\W*Сообщение$/ }).fill('Сбой');
      await errorDrawer.getByLabel('Переменная кода').fill('code');
      await errorDrawer.getByLabel('Переменная сообщения').fill('text');
      await errorDrawer.locator('.zevu-edge-save').click();
      await errorDrawer.waitFor({ state: 'hidden', timeout: LIMIT });

      await node(page, 'grp').locator('.zevu-group-settings').click();
      const groupDrawer = page.locator('.zevu-group-settings-drawer .ant-drawer-content');
      await groupDrawer.getByText('Настройки подпроцесса').waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-group-settings');
      await groupDrawer.getByRole('switch', { name: 'Обработка ошибок' }).click();
      await page.keyboard.press('Escape');
      await groupDrawer.waitFor({ state: 'hidden', timeout: LIMIT });

      // switching the step's time-out off takes its time-out edge away
      await node(page, 's').getByRole('button', { name: 'Настройки шага' }).click();
      await node(page, 's').getByRole('switch', { name: 'Тайм-аут' }).click();
      await edgeEl(page, 's_late').waitFor({ state: 'detached', timeout: LIMIT });

      await saveAndWait(page);
      const stored = (await call(backend, 'GET', `/core/scenarios/${edgesId}`)).schema;
      assert(stored.edges.find((e) => e.id === 's_ok')?.script?.script === 'vars.done = true', `script ${JSON.stringify(stored.edges)}`);
      const [err] = stored.errors;
      assert(stored.errors.length === 1 && err.id === '1' && err.name === '1' && err.errorCode === '500' && err.errorMessage === 'Сбой', `errors ${JSON.stringify(stored.errors)}`);
      const ev = stored.boundaryEvents.find((e) => e.attachedRef === 's' && e.type === 'ERROR');
      assert(ev?.errorDefinition?.errorRef === '1' && ev.errorDefinition.errorCodeVariable === 'code', `event ${JSON.stringify(stored.boundaryEvents)}`);
      assert(!stored.edges.some((e) => e.id === 's_late') && !stored.boundaryEvents.some((e) => e.type === 'TIMER'), 'the time-out edge stayed');
      const s = stored.nodes.find((n) => n.uuid === 's');
      assert(s.timeout === undefined || s.timeout === null || s.timeout === '', `timeout ${s.timeout}`);
      assert(stored.nodes.find((n) => n.uuid === 'grp').properties.hasErrorEvent === true, 'the sub-process\'s error handling');
    });

    await run('version mode: "Версия …" not current, no start variables and no "Отмена"; "Сделать актуальной" makes it current and opens the versions', async () => {
      const versions = (await call(backend, 'GET', `/core/scenarios/versions/${layoutId}`)).versions;
      const old = versions.find((v) => !v.actual);
      assert(old, `versions ${JSON.stringify(versions)}`);
      await page.goto(`${origin}/ui/scenarios`);
      // as the versions page does: the scenario's page with the version in its navigation state
      await page.locator('.zevu-layout').waitFor({ timeout: LIMIT });
      // The list puts its page into the address (replacing the entry, and the
      // state with it) once it has drawn; a user opens a version after that.
      await page.waitForURL((u) => u.searchParams.has('perPage'), { timeout: LIMIT });
      await page.evaluate(([path, versionId, timeout]) => {
        const idx = (window.history.state?.idx ?? 0) + 1;
        window.history.pushState({ usr: { versionId, timeout }, key: 'version', idx }, '', path);
        window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
      }, [`/ui/scenarios/list/${layoutId}`, old.id, 'PT10M']);
      await page.locator('.zevu-version-tag', { hasText: `Версия ${old.version.slice(-6)}` }).waitFor({ timeout: LIMIT });
      await page.locator('.zevu-version-tag', { hasText: 'Не актуальная' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.zevu-start-variables-open').count()) === 0 && (await page.locator('.zevu-revert').count()) === 0, 'version mode shows start variables or "Отмена"');
      await page.locator('.react-flow__node').first().waitFor({ timeout: LIMIT });
      await page.locator('.zevu-version-tag').hover();
      await page.locator('.ant-tooltip', { hasText: 'Тайм-аут: PT10M' }).waitFor({ timeout: LIMIT });
      await look(page, 'scenario-editor-version');
      await page.locator('.zevu-make-actual').click();
      await toast(page, 'Версия сценария успешно установлена как актуальная');
      await page.waitForURL((u) => u.pathname === `/ui/scenarios/list/${layoutId}/versions`, { timeout: LIMIT });
      const after = (await call(backend, 'GET', `/core/scenarios/versions/${layoutId}`)).versions;
      assert(after.find((v) => v.id === old.id)?.actual === true, `versions after ${JSON.stringify(after)}`);
    });

    await run('leaving the page with unsaved changes asks first; staying keeps them', async () => {
      await openEditor(page, origin, layoutId);
      await page.locator('.zevu-auto-layout').click();
      await page.waitForFunction(() => document.querySelector('.zevu-save')?.disabled === false, null, { timeout: LIMIT, polling: 100 });
      await page.getByRole('link', { name: 'API клиент' }).click();
      const confirm = page.locator('.zevu-confirm .ant-modal-content');
      await confirm.getByText('У вас есть несохраненные изменения.', { exact: false }).waitFor({ timeout: LIMIT });
      await settle(page);
      await look(page, 'scenario-editor-leave');
      await confirm.getByRole('button', { name: 'Отмена' }).click();
      await confirm.waitFor({ state: 'hidden', timeout: LIMIT });
      assert(new URL(page.url()).pathname === `/ui/scenarios/list/${layoutId}`, `left for ${page.url()}`);
      assert(!(await page.locator('.zevu-save').isDisabled()), 'the edits were lost');
    });

    await run('inside the shell: unsaved changes tell it "set_unsaved_changes" true, a save tells it false', async () => {
      const shellPage = await browser.context.newPage();
      shown = shellPage;
      shellPage.on('pageerror', (e) => errors.push(String(e)));
      shellPage.on('console', (m) => m.type() === 'error' && console.log('shell page:', m.text()));
      await shellPage.addInitScript(() => {
        window.__shellCalls = [];
        window.__ZEVU_SHELL__ = {
          invoke: async (command, args) => {
            window.__shellCalls.push([command, args ?? null]);
            return command === 'get_app_version' ? '1.0.0' : null;
          },
        };
      });
      const unsaved = () => shellPage.evaluate(() => window.__shellCalls.filter(([c]) => c === 'set_unsaved_changes').map(([, a]) => a.hasChanges));
      // inside the shell the addresses are the page's "#" part
      await shellPage.goto(`${origin}/#/ui/scenarios/list/${layoutId}`);
      await shellPage.locator('.react-flow__node[data-id="p"]').waitFor({ timeout: LIMIT });
      assert((await unsaved()).length === 0, `told before a change: ${await unsaved()}`);
      await shellPage.locator('.zevu-auto-layout').click();
      await waitFor('set_unsaved_changes true', async () => (await unsaved()).at(-1) === true, LIMIT);
      await saveAndWait(shellPage);
      await waitFor('set_unsaved_changes false', async () => (await unsaved()).at(-1) === false, LIMIT);
      await shellPage.close();
      shown = page;
    });

    const emptyId = await addScenario(backend, 'Пустой', null);

    await run('states: the empty canvas invites a drop; a step added from the palette by keyboard; a missing scenario shows the backend\'s text; loading', async () => {
      await openEditor(page, origin, emptyId);
      await page.locator('.zevu-canvas-empty', { hasText: 'Перетащите шаг из панели слева, чтобы начать' }).waitFor({ timeout: LIMIT });
      await look(page, 'scenario-editor-empty');
      await page.locator('.zevu-palette-item[data-kind="TIMER"]').focus();
      await page.keyboard.press('Enter');
      await page.locator('.react-flow__node .zevu-task[data-kind="TIMER"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-palette-group').click();
      await page.locator('.zevu-palette-gateways .zevu-palette-item[data-kind="PARALLEL_GATEWAY"]').waitFor({ timeout: LIMIT });
      await settle(page);
      await checkAccessibility(page, 'scenario-editor-gateway-palette');
      await page.locator('.zevu-palette-gateways .zevu-palette-item[data-kind="PARALLEL_GATEWAY"]').click();
      await page.locator('.react-flow__node .zevu-gateway[data-kind="PARALLEL_GATEWAY"]').waitFor({ timeout: LIMIT });
      await page.locator('.zevu-revert').click();
      await page.locator('.zevu-canvas-empty').waitFor({ timeout: LIMIT });

      await page.goto(`${origin}/ui/scenarios/list/987654`);
      await page.locator('.zevu-load-failed', { hasText: 'Scenario not found' }).waitFor({ timeout: LIMIT });
      await look(page, 'scenario-editor-error');

      // the read held back until the loading state has been seen
      let release;
      const held = new Promise((r) => (release = r));
      await page.route(`**/core/scenarios/${emptyId}`, async (route) => {
        await held;
        await route.continue();
      });
      await page.goto(`${origin}/ui/scenarios/list/${emptyId}`);
      await page.locator('.zevu-editor-loading', { hasText: 'Загрузка сценария' }).waitFor({ timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'scenario-editor-loading.png') });
      release();
      await page.locator('.zevu-canvas-empty').waitFor({ timeout: LIMIT });
      await page.unroute(`**/core/scenarios/${emptyId}`);
    });

    await run('no page errors', async () => {
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
