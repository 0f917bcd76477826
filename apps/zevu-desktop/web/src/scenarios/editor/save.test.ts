import { describe, expect, it } from 'vitest';
import { ResponseError } from '../../api/runtime';
import { newNode, toCanvas } from './model';
import { runSave, scenarioRequest, validateScenarioNodes, type NodeProblems, type Scenario } from './save';

const answer = (status: number | 'refused') => status === 'refused'
  ? new ResponseError(new Response('{"code":"SCENARIO_VALIDATION_ERROR","error":"system variable override is not allowed"}', { status: 400 }))
  : new ResponseError(new Response('{"code":"SCENARIO_TOO_MUCH_VERSIONS"}', { status }));
const stored: Scenario = { id: 4, name: 'S', timeout: 'PT1M' };

/** One save with scripted answers: what was sent, and whether the history was emptied. */
async function run(problems: NodeProblems[], answers: (number | 'ok' | 'refused')[], confirmInvalid = true, confirmForce = true) {
  const calls: boolean[] = [];
  let cleared = false;
  const outcome = await runSave(problems, {
    update: async (force) => {
      calls.push(force);
      const a = answers.shift();
      if (a !== 'ok') throw answer(a ?? 500);
      return stored;
    },
    confirmInvalid: async () => confirmInvalid,
    confirmForce: async () => confirmForce,
    saved: () => (cleared = true),
  }).catch((e: unknown) => (e instanceof ResponseError ? `failed ${e.response.status}` : String(e)));
  return { outcome, calls, cleared };
}

const problem: NodeProblems = { id: 'n', type: 'SCRIPT', name: 'Скрипт', errors: ['Скрипт обязателен'] };

describe('saving', () => {
  it.each([
    ['valid, stored', [], ['ok'], true, true, { outcome: 'saved', calls: [false], cleared: true }],
    ['valid, the backend fails', [], [500], true, true, { outcome: 'failed 500', calls: [false], cleared: false }],
    ['full version store, forced', [], [400, 'ok'], true, true, { outcome: 'saved', calls: [false, true], cleared: true }],
    ['full version store, closed', [], [400], true, false, { outcome: 'cancelled', calls: [false], cleared: false }],
    ['full version store, forced save fails', [], [400, 500], true, true, { outcome: 'failed 500', calls: [false, true], cleared: false }],
    ['another 400 is shown, never forced', [], ['refused'], true, true, { outcome: 'failed 400', calls: [false], cleared: false }],
    ['invalid, confirmed', [problem], ['ok'], true, true, { outcome: 'savedInvalid', calls: [true], cleared: true }],
    ['invalid, cancelled: nothing sent, history kept', [problem], [], false, true, { outcome: 'cancelled', calls: [], cleared: false }],
    ['invalid, confirmed, fails', [problem], [500], true, true, { outcome: 'failed 500', calls: [true], cleared: false }],
  ] as const)('%s', async (_name, problems, answers, ci, cf, want) => {
    expect(await run([...problems], [...answers], ci, cf)).toEqual(want);
  });

  it('the request holds id, name, timeout, start variables and the process only', () => {
    const graph = toCanvas({ nodes: [{ uuid: 'a', type: 'SCRIPT', name: 'a', properties: { type: 'SCRIPT', script: 'x' } as never }] });
    const vars = [{ name: 'v', type: 'STRING', value: '1' }] as never;
    const r = scenarioRequest({ ...stored, validated: true, version: { version: 'abc', actual: true } } as Scenario, graph, [], vars);
    expect(Object.keys(r).sort()).toEqual(['id', 'name', 'schema', 'startVariables', 'timeout']);
    expect(r.startVariables).toBe(vars);
    expect(r.schema?.nodes?.[0]).toMatchObject({ uuid: 'a', properties: { type: 'SCRIPT', script: 'x', hasErrorEvent: false } });
  });

  it.each([
    ['REST', ['Коллекция обязательна', 'Запрос обязателен']],
    ['TIMER', ['Длительность обязательна']],
    ['SEND_SQL', ['Соединение обязательно', 'SQL-запрос обязателен']],
    ['SCRIPT', ['Скрипт обязателен']],
    ['SUB_PROCESS', null],
    ['PARALLEL_GATEWAY', null],
  ] as const)('a fresh %s step: %j', (kind, errors) => {
    const got = validateScenarioNodes([newNode(kind, 'n')]);
    expect(got).toEqual(errors ? [{ id: 'n', type: kind, name: expect.any(String), errors }] : []);
  });
});
