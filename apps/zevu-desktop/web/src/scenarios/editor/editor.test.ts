import { describe, expect, it } from 'vitest';
import {
  adopt, applyProposal, autoLayout, connect, connectionRefusal, CycleError, deleteNodes, detach, drop, emptyHistory,
  getRandomUUID, globalErrorId, group, HISTORY_LIMIT, makeEdge, minGroupSize, nodeCount, redo, revert, snapshot,
  switchGateway, toCanvas, toProcess, undo, ungroup, type Graph, type NodeKind, type Process, type StepNode,
} from './model';
import { AREAS } from '../../areas';
import { indexAreas } from '../../frame/areaIndex';
import { destinationsOf, keepDestinations } from '../steps/families';

// The listed families' destinations, as the scenario pages keep them.
keepDestinations(destinationsOf(indexAreas(AREAS)));

const json = (v: unknown) => JSON.parse(JSON.stringify(v));

// A stored process as the editor writes it: a sub-process with nested edges, a gateway with a condition,
// an error edge whose boundary event refers to a global error, and a time-out edge.
const full: Process = {
  errors: [{ id: 'timeout_err', name: 'timeout_err', errorCode: 'E-1', errorMessage: 'boom' }],
  boundaryEvents: [
    {
      id: 'boundary_ev_err1', name: 'boundary_ev_err1', attachedRef: 'a1', targetRef: 'err1', type: 'ERROR',
      errorDefinition: { id: 'error_ev_def_err1', errorRef: 'timeout_err', errorCodeVariable: 'errCode', errorMessageVariable: 'errMsg' },
    },
    { id: 'boundary_ev_tim1', name: 'boundary_ev_tim1', attachedRef: 'a1', targetRef: 'tim1', type: 'TIMER' },
  ],
  edges: [
    { id: 'a1_g1', sourceRef: 'a1', targetRef: 'g1', type: 'DEFAULT', script: { script: 'vars.x = 1', format: 'javascript' } },
    { id: 'g1_s1', sourceRef: 'g1', targetRef: 's1', type: 'GATEWAY', conditionExpression: '${x == 1}' },
    { id: 'g1_t1', sourceRef: 'g1', targetRef: 't1', type: 'GATEWAY' },
    { id: 'err1', sourceRef: 'boundary_ev_err1', targetRef: 'e1', type: 'ERROR_BOUNDARY_EVENT' },
    { id: 'tim1', sourceRef: 'boundary_ev_tim1', targetRef: 't1', type: 'TIMER_EVENT' },
  ],
  nodes: [
    {
      uuid: 's1', type: 'SUB_PROCESS', name: 'Подпроцесс', iterations: 1, position: { x: 700, y: 40 },
      properties: { type: 'SUB_PROCESS', hasErrorEvent: false }, dimension: { width: 640, height: 300 },
      sourceRefs: ['g1_s1'], targetRefs: [],
      children: [
        {
          uuid: 'c1', type: 'SCRIPT', name: 'Скрипт', description: 'считает', iterations: 2, position: { x: 20, y: 30 },
          properties: { type: 'SCRIPT', hasErrorEvent: false, script: 'return 1' }, sourceRefs: [], targetRefs: ['c1_c2'],
        },
        {
          uuid: 'c2', type: 'TIMER', name: 'Пауза', iterations: 1, position: { x: 340, y: 30 },
          properties: { type: 'TIMER', hasErrorEvent: false, duration: 'PT1S' }, sourceRefs: ['c1_c2'], targetRefs: [],
        },
      ],
      edges: [{ id: 'c1_c2', sourceRef: 'c1', targetRef: 'c2', type: 'DEFAULT' }],
    },
    {
      uuid: 'a1', type: 'REST', name: 'REST', description: 'вызов', timeout: 'PT5S', iterations: 1, position: { x: 40, y: 40 },
      properties: {
        type: 'REST', hasErrorEvent: true, collectionId: 1, requestId: 2, bindingRules: null,
        headersBindingRules: [{ enabled: true, header: 'X-Id', propertyName: 'id' }],
      },
      sourceRefs: [], targetRefs: ['a1_g1'],
    },
    { uuid: 'g1', type: 'EXCLUSIVE_GATEWAY', name: 'Исключающий шлюз', iterations: 1, position: { x: 400, y: 40 }, properties: null, sourceRefs: ['a1_g1'], targetRefs: ['g1_s1', 'g1_t1'] },
    {
      uuid: 'e1', type: 'SCRIPT', name: 'Ошибка', iterations: 1, position: { x: 400, y: 400 },
      properties: { type: 'SCRIPT', hasErrorEvent: false, script: null }, sourceRefs: ['err1'], targetRefs: [],
    },
    {
      uuid: 't1', type: 'SEND_MESSAGE', name: 'Отправка сообщения', iterations: 1, position: { x: 1400, y: 40 },
      properties: { type: 'SEND_MESSAGE', hasErrorEvent: false, templateHeaderId: 7 }, sourceRefs: ['g1_t1', 'tim1'], targetRefs: [],
    },
  ],
} as unknown as Process;

// Two error edges of one step referring to one global error: the error is written once,
// and both edges leave the step's first error event.
const twoErrors: Process = {
  errors: [{ id: 'e', name: 'e', errorCode: '500', errorMessage: 'm' }],
  boundaryEvents: [
    { id: 'boundary_ev_x_y', name: 'boundary_ev_x_y', attachedRef: 'x', targetRef: 'x_y', type: 'ERROR', errorDefinition: { id: 'error_ev_def_x_y', errorRef: 'e', errorCodeVariable: 'c', errorMessageVariable: 'msg' } },
    { id: 'boundary_ev_x_z', name: 'boundary_ev_x_z', attachedRef: 'x', targetRef: 'x_z', type: 'ERROR', errorDefinition: { id: 'error_ev_def_x_z', errorRef: 'e', errorCodeVariable: 'c', errorMessageVariable: 'msg' } },
  ],
  edges: [
    { id: 'x_y', sourceRef: 'boundary_ev_x_y', targetRef: 'y', type: 'ERROR_BOUNDARY_EVENT' },
    { id: 'x_z', sourceRef: 'boundary_ev_x_y', targetRef: 'z', type: 'ERROR_BOUNDARY_EVENT' },
  ],
  nodes: ['x', 'y', 'z'].map((id, i) => ({
    uuid: id, type: 'SCRIPT', name: id, iterations: 1, position: { x: i * 300, y: 0 },
    properties: { type: 'SCRIPT', hasErrorEvent: id === 'x', script: null },
    sourceRefs: id === 'x' ? [] : [id === 'y' ? 'x_y' : 'x_z'], targetRefs: [],
  })),
} as unknown as Process;

const empty: Process = { nodes: [], edges: [], boundaryEvents: [], errors: [] };

describe('stored process and canvas', () => {
  it.each([
    ['sub-process, gateway, error and time-out edges', full],
    ['two error edges of one step', twoErrors],
    ['empty process', empty],
  ])('%s: stored form to canvas and back gives the same JSON', (_name, doc) => {
    const loaded = toCanvas(doc);
    expect(json(toProcess(loaded, loaded.errors))).toEqual(json(doc));
    // and once more through the canvas: the written form is stable
    const again = toCanvas(toProcess(loaded, loaded.errors));
    expect(json(toProcess(again, again.errors))).toEqual(json(doc));
  });

  it('loads children below their sub-process and boundary edges from the attached step', () => {
    const { nodes, edges, errors } = toCanvas(full);
    expect(nodes[0].id).toBe('s1');
    expect(nodes.find((n) => n.id === 'c1')).toMatchObject({ parentId: 's1', extent: 'parent', position: { x: 20, y: 30 } });
    expect(nodes.find((n) => n.id === 's1')?.style).toEqual({ width: 640, height: 300 });
    expect(nodes.find((n) => n.id === 'a1')?.data).toMatchObject({ timeout: 'PT5S', hasErrorEvent: true, requestId: 2, iterations: 1 });
    expect(edges.find((e) => e.id === 'err1')).toMatchObject({ source: 'a1', target: 'e1', type: 'ERROR_BOUNDARY_EVENT', data: { refToGlobalVariable: 'timeout_err' } });
    expect(edges.find((e) => e.id === 'tim1')).toMatchObject({ source: 'a1', type: 'TIMER_EVENT' });
    expect(edges.find((e) => e.id === 'g1_s1')?.data).toEqual({ conditionExpression: '${x == 1}' });
    expect(edges.find((e) => e.id === 'a1_g1')?.data).toEqual({ script: 'vars.x = 1' });
    expect(errors).toEqual([{ refToGlobalVariable: { label: 'timeout_err', value: 'timeout_err' }, code: 'E-1', message: 'boom', name: 'timeout_err', variableCode: 'errCode', variableMessage: 'errMsg' }]);
  });

  it('a changed global error is written into the error and its definition', () => {
    const loaded = toCanvas(full);
    const errors = [{ ...loaded.errors[0], code: 'E-2', variableCode: 'code2' }];
    const out = toProcess(loaded, errors);
    expect(out.errors).toEqual([{ id: 'timeout_err', name: 'timeout_err', errorCode: 'E-2', errorMessage: 'boom' }]);
    expect(out.boundaryEvents?.[0].errorDefinition?.errorCodeVariable).toBe('code2');
  });

  it('an unknown edge kind loads as DEFAULT; missing positions as 0, 0', () => {
    const doc = { nodes: [{ uuid: 'p', type: 'SCRIPT', name: 'p' }, { uuid: 'q', type: 'SCRIPT', name: 'q' }], edges: [{ id: 'p_q', sourceRef: 'p', targetRef: 'q' }] } as unknown as Process;
    const { nodes, edges } = toCanvas(doc);
    expect(nodes[0].position).toEqual({ x: 0, y: 0 });
    expect(edges[0]).toMatchObject({ type: 'DEFAULT', sourceHandle: 'DEFAULT', animated: true });
  });
});

// Small graphs for the operations: top-level nodes at (x, 0), children of sub-processes with "@parent".
function graph(spec: string[], edges: string[] = []): Graph {
  const nodes: StepNode[] = spec.map((s, i) => {
    const [id, parent] = s.split('@');
    const kind: NodeKind = id.startsWith('sp') ? 'SUB_PROCESS' : id.startsWith('gw') ? 'EXCLUSIVE_GATEWAY' : 'SCRIPT';
    const n: StepNode = { id, type: kind, position: { x: i * 400, y: 0 }, data: { type: kind, name: id } };
    if (kind === 'SUB_PROCESS') n.style = { width: 600, height: 450 };
    if (parent) Object.assign(n, { parentId: parent, extent: 'parent', position: { x: 10, y: 10 } });
    return n;
  });
  return { nodes, edges: edges.map((e) => { const [a, b, kind] = e.split(/->|:/); return makeEdge(a, b, (kind ?? 'DEFAULT') as never); }) };
}
const ids = (g: Graph) => g.edges.map((e) => e.id).sort();

describe('connection rules', () => {
  const g = graph(['x', 'y', 'z', 'sp1', 'sp2', 'c1@sp1', 'c2@sp1', 'd1@sp2'], ['x->y', 'y->z']);
  it.each([
    ['self-loop', 'x', 'x', 'self'],
    ['child to top-level node', 'c1', 'x', 'crossing'],
    ['top-level node to child', 'x', 'c1', 'crossing'],
    ['children of different sub-processes', 'c1', 'd1', 'crossing'],
    ['closing a cycle', 'z', 'x', 'cycle'],
    ['forward edge', 'x', 'z', null],
    ['children of one sub-process', 'c1', 'c2', null],
    ['sub-process to a top-level node', 'sp1', 'z', null],
  ])('%s', (_name, a, b, why) => {
    expect(connectionRefusal(g, a, b)).toBe(why);
    const after = connect(g, a, b, 'ERROR_BOUNDARY_EVENT');
    if (why) expect(after).toBeNull();
    else expect(after!.edges.at(-1)).toMatchObject({ id: `${a}_${b}`, type: 'ERROR_BOUNDARY_EVENT', sourceHandle: 'ERROR_BOUNDARY_EVENT' });
  });
  it('a connection without a handle is DEFAULT', () => {
    expect(connect(g, 'x', 'z')!.edges.at(-1)?.type).toBe('DEFAULT');
  });
});

describe('deleting with rewiring', () => {
  it.each([
    ['middle of a chain', ['x', 'y', 'z'], ['x->y', 'y->z'], ['y'], ['x_z']],
    ['the joining edge exists already', ['x', 'y', 'z'], ['x->y', 'y->z', 'x->z'], ['y'], ['x_z']],
    ['two in, two out', ['a', 'b', 'y', 'c', 'd'], ['a->y', 'b->y', 'y->c', 'y->d'], ['y'], ['a_c', 'a_d', 'b_c', 'b_d']],
    ['two neighbours deleted', ['x', 'y', 'z', 'w'], ['x->y', 'y->z', 'z->w'], ['y', 'z'], ['x_w']],
    ['a first node', ['x', 'y', 'z'], ['x->y', 'y->z'], ['x'], ['y_z']],
    ['a sub-process with its children', ['sp1', 'c1@sp1', 'c2@sp1', 'x'], ['c1->c2', 'x->sp1'], ['sp1'], []],
  ])('%s', (_name, nodes, edges, gone, left) => {
    const after = deleteNodes(graph(nodes, edges), gone);
    expect(ids(after)).toEqual(left);
    expect(after.nodes.some((n) => gone.includes(n.id) || gone.includes(n.parentId ?? ''))).toBe(false);
    for (const e of after.edges) if (!edges.some((s) => s.replace('->', '_') === e.id)) expect(e.type).toBe('DEFAULT');
  });
});

describe('sub-processes', () => {
  it('grouping three nodes keeps the edges inside each set and removes those between them', () => {
    const g = graph(['a', 'b', 'c', 'd', 'e'], ['a->b', 'b->c', 'c->d', 'd->e', 'a->e']);
    g.nodes[1].position = { x: 400, y: 100 };
    const after = group(g, ['a', 'b', 'c'], 'SUB_PROCESS_1');
    expect(ids(after)).toEqual(['a_b', 'b_c', 'd_e']);
    const box = after.nodes[0];
    expect(box).toMatchObject({ id: 'SUB_PROCESS_1', type: 'SUB_PROCESS', position: { x: -25, y: -25 }, style: { width: 800 + 280 + 50, height: 100 + 120 + 50 } });
    expect(box.data.name).toBe('Подпроцесс');
    expect(after.nodes.filter((n) => n.parentId === 'SUB_PROCESS_1').map((n) => [n.id, n.position])).toEqual([
      ['a', { x: 25, y: 25 }], ['b', { x: 425, y: 125 }], ['c', { x: 825, y: 25 }],
    ]);
    expect(after.nodes.every((n) => !n.selected)).toBe(true);
  });

  it('a grouped graph saves the children and their edges inside the sub-process', () => {
    const after = group(graph(['a', 'b', 'c', 'd'], ['a->b', 'b->c', 'c->d']), ['a', 'b', 'c'], 'SUB_PROCESS_1');
    const out = toProcess(after, []);
    expect(out.nodes?.map((n) => n.uuid)).toEqual(['SUB_PROCESS_1', 'd']);
    expect(out.nodes?.[0].children?.map((n) => n.uuid)).toEqual(['a', 'b', 'c']);
    expect(out.nodes?.[0].edges?.map((e) => e.id)).toEqual(['a_b', 'b_c']);
    expect(out.edges).toEqual([]);
  });

  it.each([
    ['a sub-process onto a sub-process is ignored', 'SUB_PROCESS', { x: 100, y: 100 }, null],
    ['a REST step inside is clamped', 'REST', { x: 590, y: -5 }, { x: 320, y: 0 }],
    ['a REST step beside it stays at the top level', 'REST', { x: 900, y: 900 }, undefined],
  ] as const)('drop: %s', (_name, kind, point, relative) => {
    const g = graph(['sp1']);
    const after = drop(g, kind, point, 'n1');
    if (relative === null) return expect(after).toBeNull();
    const node = after!.nodes.find((n) => n.id === 'n1')!;
    expect(node.selected).toBe(true);
    expect(node.data).toMatchObject({ type: kind, name: 'REST', iterations: 1, description: null, collectionId: null, headersBindingRules: [] });
    if (relative) expect(node).toMatchObject({ parentId: 'sp1', extent: 'parent', position: relative });
    else expect(node.parentId).toBeUndefined();
  });

  it('adopting a node drops its edges to outside; detach and ungroup move to absolute places', () => {
    const g = graph(['sp1', 'c1@sp1', 'x', 'y'], ['x->y', 'c1->y']);
    g.nodes[0].position = { x: 1000, y: 500 };
    const adopted = adopt(g, 'x', 'sp1');
    expect(adopted.nodes.find((n) => n.id === 'x')).toMatchObject({ parentId: 'sp1', position: { x: 0, y: 0 } });
    expect(ids(adopted)).toEqual(['c1_y']);
    const detached = detach(g, 'c1');
    expect(detached.nodes.find((n) => n.id === 'c1')).toMatchObject({ position: { x: 1010, y: 510 } });
    expect(detached.nodes.find((n) => n.id === 'c1')?.parentId).toBeUndefined();
    expect(ids(detached)).toEqual(['x_y']);
    const withInner = graph(['sp1', 'c1@sp1', 'c2@sp1', 'x'], ['c1->c2', 'x->sp1']);
    const flat = ungroup(withInner, 'sp1');
    expect(flat.nodes.map((n) => n.id)).toEqual(['c1', 'c2', 'x']);
    expect(ids(flat)).toEqual(['c1_c2']);
    expect(flat.nodes[0].position).toEqual({ x: 10, y: 10 });
  });

  it('a sub-process is never smaller than its children, nor than 300 × 150', () => {
    expect(minGroupSize(graph(['sp1']), 'sp1')).toEqual({ width: 300, height: 150 });
    const g = graph(['sp1', 'c1@sp1']);
    g.nodes[1].position = { x: 200, y: 100 };
    expect(minGroupSize(g, 'sp1')).toEqual({ width: 480, height: 220 });
  });
});

describe('gateway switch', () => {
  const g = graph(['gw', 'a', 'b'], ['gw->a:GATEWAY', 'gw->b:GATEWAY']);
  g.edges[0].data = { conditionExpression: '${x == 1}', script: 's' };
  it('to parallel drops the conditions and keeps the scripts; back does not bring them back', () => {
    const parallel = switchGateway(g, 'gw', 'PARALLEL_GATEWAY');
    expect(parallel.nodes[0]).toMatchObject({ type: 'PARALLEL_GATEWAY', data: { type: 'PARALLEL_GATEWAY', name: 'Параллельный шлюз' } });
    expect(parallel.edges.map((e) => [e.type, e.sourceHandle, e.data])).toEqual([['DEFAULT', 'DEFAULT', { script: 's' }], ['DEFAULT', 'DEFAULT', {}]]);
    const back = switchGateway(parallel, 'gw', 'INCLUSIVE_GATEWAY');
    expect(back.edges.map((e) => [e.type, e.data])).toEqual([['GATEWAY', { script: 's' }], ['GATEWAY', {}]]);
    expect(back.nodes[0].data.name).toBe('Неисключающий шлюз');
  });
  it('between exclusive and inclusive keeps the conditions', () => {
    expect(switchGateway(g, 'gw', 'INCLUSIVE_GATEWAY').edges[0].data?.conditionExpression).toBe('${x == 1}');
  });
});

describe('auto layout', () => {
  const at = (g: Graph) => Object.fromEntries(g.nodes.map((n) => [n.id, [n.position.x, n.position.y]]));
  it.each([
    ['a chain', ['a', 'b', 'c'], ['a->b', 'b->c'], { a: [40, 40], b: [420, 40], c: [800, 40] }],
    ['a diamond', ['a', 'b', 'c', 'd'], ['a->b', 'a->c', 'b->d', 'c->d'], { a: [40, 40], b: [420, 40], c: [420, 200], d: [800, 120] }],
    ['longest path decides the level', ['a', 'b', 'c'], ['a->b', 'b->c', 'a->c'], { a: [40, 40], b: [420, 40], c: [800, 40] }],
    ['two roots in one column', ['a', 'b'], [], { a: [40, 40], b: [40, 200] }],
  ])('%s', (_name, nodes, edges, want) => {
    const g = graph(nodes, edges);
    for (const n of g.nodes) n.position = { x: 0, y: 0 };
    expect(at(autoLayout(g))).toEqual(want);
  });
  it('lays out the children of a sub-process on their own; a wide column pushes the next one', () => {
    const g = graph(['sp1', 'x', 'c1@sp1', 'c2@sp1'], ['sp1->x', 'c1->c2']);
    for (const n of g.nodes) n.position = { x: 0, y: 0 };
    expect(at(autoLayout(g))).toEqual({ sp1: [40, 40], x: [740, 40 + 225 - 60], c1: [40, 40], c2: [420, 40] });
  });
  it('a cycle stops the layout with "Цикл обнаружен"', () => {
    const g = graph(['a', 'b'], ['a->b', 'b->a']);
    expect(() => autoLayout(g)).toThrow(CycleError);
    expect(() => autoLayout(g)).toThrow('Цикл обнаружен');
  });
});

describe('history', () => {
  const state = (i: number): Graph => graph([`n${i}`]);
  it('keeps the last 100 of 101 snapshots; "Отмена" goes back 100 changes, not to the start', () => {
    let h = emptyHistory();
    for (let i = 0; i <= 100; i++) h = snapshot(h, state(i));
    expect(h.undo).toHaveLength(HISTORY_LIMIT);
    expect(revert(h)?.nodes[0].id).toBe('n1');
  });
  it('undo and redo walk back and forth; a new snapshot clears redo', () => {
    let h = snapshot(snapshot(emptyHistory(), state(0)), state(1));
    const u = undo(h, state(2))!;
    expect(u.graph.nodes[0].id).toBe('n1');
    const r = redo(u.history, u.graph)!;
    expect(r.graph.nodes[0].id).toBe('n2');
    expect(r.history.undo.map((g) => g.nodes[0].id)).toEqual(['n0', 'n1']);
    h = snapshot(u.history, u.graph);
    expect(h.redo).toEqual([]);
    expect(undo(emptyHistory(), state(0))).toBeNull();
  });
  it('a snapshot is a deep copy', () => {
    const g = state(0);
    const h = snapshot(emptyHistory(), g);
    g.nodes[0].data.name = 'changed';
    expect(h.undo[0].nodes[0].data.name).toBe('n0');
  });
});

describe('ids, words and the assistant', () => {
  it('getRandomUUID: version 4 layout starting with a letter', () => {
    const form = /^[a-f][0-9a-f]{7}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    for (const r of [() => 0, () => 0.999999]) expect(getRandomUUID(r)).toMatch(form);
    for (let i = 0; i < 200; i++) expect(getRandomUUID()).toMatch(form);
  });
  it.each([
    [1, '1 узел'], [2, '2 узла'], [4, '4 узла'], [5, '5 узлов'], [11, '11 узлов'], [12, '12 узлов'], [19, '19 узлов'],
    [21, '21 узел'], [22, '22 узла'], [25, '25 узлов'], [101, '101 узел'], [111, '111 узлов'], [114, '114 узлов'],
  ])('%i nodes: %s', (n, want) => {
    expect(nodeCount(n, 'ru')).toBe(want);
  });
  it.each([
    ['Ошибка-1', '1'], ['Ошибка', ''], ['Timeout_Error 2', 'timeout_error2'],
  ])('global error typed %s gets id "%s"', (typed, id) => {
    expect(globalErrorId(typed)).toBe(id);
  });
  it('a proposal gets new ids, default properties and a layout', () => {
    let k = 0;
    const after = applyProposal(graph([]), {
      nodes: [{ id: 'temp_1', type: 'REST', name: 'Запрос', properties: { requestId: 5 } }, { id: 'temp_2', type: 'SUB_PROCESS', name: 'Группа' }],
      edges: [{ sourceId: 'temp_1', targetId: 'temp_2' }],
    }, () => `id${++k}`);
    expect(after.nodes.map((n) => n.id)).toEqual(['id2', 'id1']);
    expect(after.nodes[1].data).toMatchObject({ name: 'Запрос', description: '', iterations: 1, requestId: 5, collectionId: null });
    expect(after.nodes[0].style).toEqual({ width: 600, height: 450 });
    expect(after.edges[0]).toMatchObject({ id: 'id1_id2', type: 'DEFAULT' });
    expect(after.nodes[1].position).toEqual({ x: 40, y: 40 });
  });
});
