import { describe, expect, it } from 'vitest';
import {
  answerBlock, applyScenarioProposal, canvasSummary, parseScenarioAnswer, scenarioAiChatAdapter, scenarioSessionKey, scenarioSystemPrompt, SCENARIO_AI_KIND,
  type ScenarioAnswerMetadata,
} from './assistant';
import { exportFile, hasSecrets, requestForFile, resourceIds } from './exportFile';
import { ifLabelPosition, makeEdge, nodeCount, toCanvas, type Graph, type Process, type StepNode } from './model';
import {
  defaultValue, duplicateNames, listValid, nextVariableName, rowsOf, storedOf, valueProblem, type VariableRow,
} from './startVariables';
import { EditorStore, deepEqual, setAtPath } from './store';

function chain(): Graph {
  const node = (id: string, data: Record<string, unknown> = {}): StepNode => ({ id, type: 'SCRIPT', position: { x: 0, y: 0 }, data: { type: 'SCRIPT', name: id, script: 'x', ...data } });
  return {
    nodes: [node('a', { hasErrorEvent: true, timeout: 'PT1S', queueSelector: { brokerName: 'k', topicName: 't' } }), node('b'), node('c')],
    edges: [makeEdge('a', 'b'), makeEdge('a', 'c', 'ERROR_BOUNDARY_EVENT'), makeEdge('a', 'b', 'TIMER_EVENT', {}, 'a_b_t')],
  };
}

function storeWith(g: Graph): EditorStore {
  const s = new EditorStore();
  s.load({ ...g, errors: [] });
  return s;
}

describe('editor store', () => {
  it('updateNode: an equal value is no change and no undo step; another one is one step', () => {
    const s = storeWith(chain());
    expect(s.updateNode('a', 'queueSelector.topicName', 't')).toBe(false);
    expect(s.updateNodeData('a', { name: 'a', script: 'x' })).toBe(false);
    expect(s.canUndo).toBe(false);
    expect(s.updateNodeData('a', { 'queueSelector.topicName': 'u', name: 'a' })).toBe(true);
    expect(s.getState().history.undo).toHaveLength(1);
    expect(s.getState().graph.nodes[0].data.queueSelector).toEqual({ brokerName: 'k', topicName: 'u' });
    s.undo();
    expect(s.getState().graph.nodes[0].data.queueSelector).toEqual({ brokerName: 'k', topicName: 't' });
  });

  it.each([
    ['error handling off drops the error edge', { hasErrorEvent: false }, ['a_b', 'a_b_t']],
    ['time-out taken away drops the time-out edge', { timeout: null }, ['a_b', 'a_c']],
    ['another change keeps the edges', { script: 'y' }, ['a_b', 'a_c', 'a_b_t']],
  ])('%s', (_name, change, left) => {
    const s = storeWith(chain());
    s.setStep('a', { ...s.getState().graph.nodes[0].data, ...change });
    expect(s.getState().graph.edges.map((e) => e.id)).toEqual(left);
    s.undo();
    expect(s.getState().graph.edges).toHaveLength(3);
  });

  it('an edge edit is an undo step; restores count epochs; a load starts a fresh history', () => {
    const s = storeWith(chain());
    const epoch = s.getState().restoreEpoch;
    expect(s.updateEdge('a_b', 'script', 'vars.x = 1')).toBe(true);
    expect(s.updateEdge('a_b', 'script', 'vars.x = 1')).toBe(false);
    expect(s.getState().graph.edges[0].data).toEqual({ script: 'vars.x = 1' });
    s.undo();
    expect(s.getState().graph.edges[0].data).toEqual({});
    s.redo();
    expect(s.getState().restoreEpoch).toBe(epoch + 2);
    s.load({ ...chain(), errors: [] });
    expect(s.canUndo).toBe(false);
  });

  it('a global error changed once changes for every edge that names it', () => {
    const s = storeWith(chain());
    s.putGlobalError({ refToGlobalVariable: { label: 'E', value: 'e' }, code: '1' });
    s.putGlobalError({ refToGlobalVariable: { label: 'E', value: 'e' }, code: '2' });
    expect(s.getState().globalErrors).toEqual([{ refToGlobalVariable: { label: 'E', value: 'e' }, code: '2' }]);
  });

  it('deepEqual ignores key order and absent members; setAtPath copies', () => {
    expect(deepEqual({ a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1, d: undefined })).toBe(true);
    expect(deepEqual({ a: [1, 2] }, { a: [2, 1] })).toBe(false);
    const r = { a: { b: 1 } };
    expect(setAtPath(r, 'a.c', 2)).toEqual({ a: { b: 1, c: 2 } });
    expect(r).toEqual({ a: { b: 1 } });
  });
});

describe('"ЕСЛИ" label', () => {
  it.each([
    ['target right and below', { x: 0, y: 0 }, { x: 200, y: 100 }, { x: 100, y: 50 }, { x: 150, y: 87.5 }],
    ['target level', { x: 0, y: 0 }, { x: 200, y: 0 }, { x: 100, y: 0 }, { x: 150, y: 0 }],
    ['target left and above', { x: 200, y: 100 }, { x: 0, y: 0 }, { x: 100, y: 50 }, { x: 0, y: 12.5 }],
  ])('%s', (_name, source, target, middle, want) => {
    expect(ifLabelPosition(source, target, middle)).toEqual(want);
  });
});

describe('start variables', () => {
  const row = (name: string, type: VariableRow['type'], value: unknown): VariableRow => ({ name, type, value });
  it.each([
    ['text', row('a', 'STRING', 'x'), null],
    ['empty text', row('a', 'STRING', ''), 'valueRequired'],
    ['zero', row('a', 'NUMBER', 0), null],
    ['negative number', row('a', 'NUMBER', -1), 'valueRequired'],
    ['false', row('a', 'BOOLEAN', false), null],
    ['parameter unset', row('a', 'PARAM', null), 'valueRequired'],
    ['no kind', row('a', null, null), 'kindRequired'],
    ['object of valid rows', row('o', 'OBJECT', [row('x', 'STRING', '1'), row('y', 'PARAM', 'p')]), null],
    ['object with a nameless row', row('o', 'OBJECT', [row(' ', 'STRING', '1')]), 'valueRequired'],
    ['object in an object', row('o', 'OBJECT', [row('x', 'OBJECT', [])]), 'valueRequired'],
    ['object with one name twice', row('o', 'OBJECT', [row('x', 'STRING', '1'), row('x ', 'STRING', '2')]), 'valueRequired'],
  ])('%s', (_name, r, want) => {
    expect(valueProblem(r)).toBe(want);
  });

  it('names: "variable-N" with the smallest free N; duplicates by trimmed name', () => {
    expect(nextVariableName([])).toBe('variable-1');
    expect(nextVariableName([row('variable-1', 'STRING', ''), row('variable-3', 'STRING', '')])).toBe('variable-2');
    const rows = [row('a', 'STRING', '1'), row(' a', 'STRING', '2'), row('b', 'STRING', '3')];
    expect(duplicateNames(rows)).toEqual(['a']);
    expect(listValid(rows)).toBe(false);
    expect(listValid(rows.slice(1))).toBe(true);
  });

  it('stored form and back, and the default value of each kind', () => {
    const stored = [
      { name: 'n', type: 'NUMBER', value: 2.5 },
      { name: 'o', type: 'OBJECT', value: [{ name: 'flag', type: 'BOOLEAN', value: true }, { name: 'key', type: 'PARAM', value: 'host' }] },
    ] as const;
    const rows = rowsOf(structuredClone(stored) as never);
    expect(rows[1].value).toEqual([row('flag', 'BOOLEAN', true), row('key', 'PARAM', 'host')]);
    expect(storedOf(rows)).toEqual(stored);
    expect(['STRING', 'BOOLEAN', 'NUMBER', 'OBJECT', 'PARAM'].map((k) => defaultValue(k as never))).toEqual(['', false, 0, [], null]);
  });
});

const process: Process = {
  nodes: [
    { uuid: 'r1', type: 'REST', properties: { type: 'REST', requestId: 5 } as never },
    { uuid: 'r2', type: 'REST', properties: { type: 'REST', requestId: 5 } as never },
    { uuid: 'm1', type: 'SEND_MESSAGE', properties: { type: 'SEND_MESSAGE', templateHeaderId: 9 } as never },
    { uuid: 'r3', type: 'REST', properties: { type: 'REST', requestId: null } as never },
    {
      uuid: 'sp', type: 'SUB_PROCESS', properties: { type: 'SUB_PROCESS' },
      children: [{ uuid: 'r4', type: 'REST', properties: { type: 'REST', requestId: 6 } as never }],
    },
  ],
};

describe('export file', () => {
  const basic = { id: 5, name: 'r', protocol: 'HTTP', type: 'REQUEST', internal: true, authorization: { type: 'BASIC', username: 'u', password: 'p' }, headers: [{ key: 'Authorization', value: 'Bearer t' }, { key: 'Accept', value: 'json' }] } as never;
  const plain = { id: 6, name: 'q', protocol: 'HTTP', type: 'REQUEST' } as never;

  it('gathers the distinct numeric request and template ids, inside sub-processes too', () => {
    expect(resourceIds(process)).toEqual({ requests: [5, 6], templates: [9] });
  });

  it.each([
    ['without secrets', false, { type: 'BASIC', username: 'u' }, [{ key: 'Authorization' }, { key: 'Accept', value: 'json' }]],
    ['with secrets when asked', true, { type: 'BASIC', username: 'u', password: 'p' }, [{ key: 'Authorization', value: 'Bearer t' }, { key: 'Accept', value: 'json' }]],
  ])('a request %s', (_name, withSecrets, auth, headers) => {
    const r = requestForFile(basic, withSecrets) as Record<string, unknown>;
    expect(r.internal).toBeUndefined();
    expect(r.authorization).toEqual(auth);
    expect(r.headers).toEqual(headers);
  });

  it('a request without authorization gets NO_AUTH; secrets are found', () => {
    expect((requestForFile(plain, false) as Record<string, unknown>).authorization).toEqual({ type: 'NO_AUTH' });
    expect(hasSecrets(basic)).toBe(true);
    expect(hasSecrets(plain)).toBe(false);
    expect(hasSecrets({ protocol: 'HTTP', type: 'REQUEST', authorization: { type: 'AWS_SIGNATURE', accessKey: 'A', secretKey: '' } } as never)).toBe(false);
  });

  it('holds the scenario with a short version and its start variables, templates without creation dates', () => {
    const vars = [{ name: 'v', type: 'STRING', value: '1' }] as never;
    const shown = { id: 1, name: 's', schema: process, version: { version: 'abcdef0123456789', actual: false, timeout: '' } };
    const file = exportFile(shown, vars, [plain], new Map([[9, { name: 't', creationDate: '2024-01-01T00:00:00Z', template: { type: 'KAFKA' } } as never]]), false);
    expect(file.scenario.version?.version).toBe('456789');
    expect(file.scenario.startVariables).toEqual(vars);
    expect(file.resources.templates).toEqual({ 9: { name: 't', template: { type: 'KAFKA' } } });
    // the scenario's own start variables win over the ones given
    expect(exportFile({ ...shown, startVariables: [] }, vars, [], new Map(), false).scenario.startVariables).toEqual([]);
  });
});

describe('assistant', () => {
  const answer = (json: unknown, before = 'Вот сценарий.') => `${before}\n\`\`\`json\n${JSON.stringify(json)}\n\`\`\``;
  const proposal = {
    nodes: [{ id: 'temp_1', type: 'REST', name: 'Запрос', extra: 1 }, { id: 'temp_2', type: 'TIMER', name: 'Пауза', description: 'ждём', properties: { duration: 'PT1S' } }],
    edges: [{ sourceId: 'temp_1', targetId: 'temp_2', type: 'WHATEVER' }],
    explanation: 'Запрос, затем пауза',
  };

  it.each([
    ['a fenced block', answer(proposal), 'Вот сценарий.'],
    ['a block only: the explanation is shown', answer(proposal, ''), 'Запрос, затем пауза'],
    ['a bare object', JSON.stringify(proposal), 'Запрос, затем пауза'],
  ])('%s is a proposal', (_name, text, shown) => {
    const r = parseScenarioAnswer(text);
    expect(r.isError).toBe(false);
    expect(r.text).toBe(shown);
    expect(r.assistantMetadata?.kind).toBe(SCENARIO_AI_KIND);
    expect(r.assistantMetadata?.proposal.nodes[0]).toEqual({ id: 'temp_1', type: 'REST', name: 'Запрос' });
    expect(r.assistantMetadata?.proposal.edges[0]).toEqual({ sourceId: 'temp_1', targetId: 'temp_2' });
  });

  it.each([
    ['broken JSON', '```json\n{"nodes": [\n```', /не разбирается/],
    ['no nodes', answer({ ...proposal, nodes: [] }), /nodes/],
    ['a node without a name', answer({ ...proposal, nodes: [{ id: 'x', type: 'REST' }] }), /узел 1/],
    ['an unknown kind', answer({ ...proposal, nodes: [{ id: 'x', type: 'HTTP', name: 'n' }] }), /неизвестный вид/],
    ['an edge without its target', answer({ ...proposal, edges: [{ sourceId: 'temp_1' }] }), /ребро 1/],
    ['no explanation', answer({ nodes: proposal.nodes, edges: [] }), /explanation/],
  ])('%s is an error with a retry prompt', (_name, text, why) => {
    const r = parseScenarioAnswer(text);
    expect(r.isError).toBe(true);
    expect(r.retryPrompt).toMatch(why);
    expect(r.assistantMetadata).toBeUndefined();
  });

  it('applying: new ids and a layout; a proposal that closes a cycle is not applied', () => {
    let k = 0;
    const g = applyScenarioProposal({ nodes: [], edges: [] }, { nodes: [{ id: 't1', type: 'SCRIPT', name: 'a' }, { id: 't2', type: 'SCRIPT', name: 'b' }], edges: [{ sourceId: 't1', targetId: 't2', type: 'ERROR_BOUNDARY_EVENT' }] }, () => `n${++k}`);
    expect(g?.nodes.map((n) => [n.id, n.position.x])).toEqual([['n1', 40], ['n2', 420]]);
    expect(g?.edges[0]).toMatchObject({ id: 'n1_n2', type: 'ERROR_BOUNDARY_EVENT' });
    // an error edge leaves a step whose error handling is on
    expect(g?.nodes[0].data.hasErrorEvent).toBe(true);
    const cycle = { nodes: [{ id: 'a', type: 'SCRIPT', name: 'a' }, { id: 'b', type: 'SCRIPT', name: 'b' }], edges: [{ sourceId: 'a', targetId: 'b' }, { sourceId: 'b', targetId: 'a' }] };
    expect(applyScenarioProposal({ nodes: [], edges: [] }, cycle)).toBeNull();
  });

  it('plain text is an answer without an action', () => {
    expect(parseScenarioAnswer('Сценарий — это граф шагов.')).toEqual({ text: 'Сценарий — это граф шагов.', isError: false });
    expect(answerBlock('```\n{"a":1}\n``` и ещё')).toEqual({ json: '{"a":1}', rest: 'и ещё' });
  });

  it('the adapter: key, prompt without properties, one action counted in nodes', () => {
    const g = toCanvas({ nodes: [{ uuid: 'n1', type: 'SCRIPT', name: 'Скрипт', properties: { type: 'SCRIPT', script: 'secret()' } as never }] });
    let applied = 0;
    let closed = 0;
    const adapter = scenarioAiChatAdapter(7, () => g, () => (applied++, true), {
      emptyStateTitle: 'С чего начнём?', emptyStateText: '', inputPlaceholder: 'Опишите сценарий...',
      apply: (n) => `Применить к сценарию (${nodeCount(n, 'ru')})`,
    });
    expect(adapter.sessionKey).toBe(scenarioSessionKey(7));
    expect(adapter.sessionKey).toBe('scenario:7');
    expect(adapter.buildSystemPrompt()).toContain('"name":"Скрипт"');
    expect(scenarioSystemPrompt(g)).not.toContain('secret()');
    expect(canvasSummary({ nodes: [], edges: [] })).toBe('Холст пуст.');
    const meta = parseScenarioAnswer(answer(proposal)).assistantMetadata as ScenarioAnswerMetadata;
    const actions = adapter.getMessageActions({ assistantMetadata: meta }, () => closed++);
    expect(actions.map((a) => a.label)).toEqual(['Применить к сценарию (2 узла)']);
    actions[0].onClick();
    expect([applied, closed]).toEqual([1, 1]);
    expect(adapter.getMessageActions({ assistantMetadata: { kind: 'other' } }, () => {})).toEqual([]);
  });
});
