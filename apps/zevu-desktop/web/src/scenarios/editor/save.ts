// Saving a scenario: the request built from the canvas, validation of the
// steps, and the order of the save's questions. The undo history is emptied
// only once the backend has stored the scenario: a cancelled question or a
// failed save leaves the edits, and so the unsaved-changes guard, in place.
import type { Model } from '../../api/models';
import { readBody } from '../../api/errors';
import { isResponseError } from '../../api/runtime';
import { textOf } from '../../i18n';
import { toProcess, type GlobalError, type Graph, type NodeKind, type StepNode } from './model';
import { editorTexts } from './texts';

export type Scenario = Model<'ScenarioDto'>;
export type StartVariable = Model<'StartVariableDto'>;

export interface NodeProblems {
  id: string;
  type: NodeKind;
  name: string;
  errors: string[];
}

type Rule = (data: Record<string, unknown>) => string[];
const missing = (v: unknown) => v === null || v === undefined || (typeof v === 'string' && v.trim() === '');

/** Rules by step kind; a kind without rules passes. The step forms add theirs with `addNodeRules`. */
const rules = new Map<NodeKind, Rule[]>();
export function addNodeRules(kind: NodeKind, rule: Rule): void {
  rules.set(kind, [...(rules.get(kind) ?? []), rule]);
}
{
  const t = textOf(editorTexts);
  const need = (field: string, key: Parameters<typeof t>[0]): Rule => (d) => (missing(d[field]) ? [t(key)] : []);
  addNodeRules('TIMER', need('duration', 'rules.duration'));
  addNodeRules('TIMER', (d) => (typeof d.duration === 'string' && d.duration.length > 25 ? [t('rules.durationLength', { length: 25 })] : []));
  addNodeRules('SEND_MESSAGE', need('templateHeaderId', 'rules.template'));
  addNodeRules('SEND_SQL', need('connectionCredentialsId', 'rules.connection'));
  addNodeRules('SEND_SQL', need('sql', 'rules.sql'));
  addNodeRules('SCRIPT', need('script', 'rules.script'));
  addNodeRules('REST', need('collectionId', 'rules.collection'));
  addNodeRules('REST', need('requestId', 'rules.request'));
  addNodeRules('SUB_SCENARIO', need('scenarioId', 'rules.scenario'));
}

export function validateScenarioNodes(nodes: StepNode[]): NodeProblems[] {
  const out: NodeProblems[] = [];
  for (const n of nodes) {
    const kind = (n.type ?? n.data.type) as NodeKind;
    const errors = (rules.get(kind) ?? []).flatMap((r) => r(n.data));
    if (errors.length) out.push({ id: n.id, type: kind, name: String(n.data.name ?? ''), errors });
  }
  return out;
}

/** The record `UpdateScenario` takes: id, name, timeout, start variables and the process, nothing else. */
export function scenarioRequest(scenario: Scenario, graph: Graph, errors: GlobalError[], startVariables?: StartVariable[]): Scenario {
  return {
    id: scenario.id,
    name: scenario.name,
    timeout: scenario.timeout,
    startVariables: startVariables ?? scenario.startVariables ?? [],
    schema: toProcess(graph, errors),
  };
}

export interface SaveSteps {
  /** UpdateScenario, forced or not; resolves with the stored scenario. */
  update(force: boolean): Promise<Scenario>;
  /** "Подтверждение сохранения" with the invalid nodes: true on "Подтвердить". */
  confirmInvalid(problems: NodeProblems[]): Promise<boolean>;
  /** "Предупреждение" after a 400: true on "Сохранить принудительно". */
  confirmForce(): Promise<boolean>;
  /** Empties the undo history. */
  saved(answer: Scenario, forcedInvalid: boolean): void;
}

/**
 * Whether a failed save was refused because the scenario's version store is
 * full: a 400 with that code (or with no code at all). Another 400, such as
 * a refused start variable, is shown with its own text instead of offering
 * the forced save.
 */
export async function versionStoreFull(e: unknown): Promise<boolean> {
  if (!isResponseError(e) || e.response.status !== 400) return false;
  const { body } = await readBody(e.response);
  return body.code === undefined || body.code === 'SCENARIO_TOO_MUCH_VERSIONS';
}

export type SaveOutcome = 'saved' | 'savedInvalid' | 'cancelled';

/** Runs one save; a failure other than the full version store is thrown to the caller (its toast). */
export async function runSave(problems: NodeProblems[], steps: SaveSteps): Promise<SaveOutcome> {
  if (problems.length) {
    if (!(await steps.confirmInvalid(problems))) return 'cancelled';
    steps.saved(await steps.update(true), true);
    return 'savedInvalid';
  }
  let answer: Scenario;
  try {
    answer = await steps.update(false);
  } catch (e) {
    if (!(await versionStoreFull(e))) throw e;
    if (!(await steps.confirmForce())) return 'cancelled';
    answer = await steps.update(true);
  }
  steps.saved(answer, false);
  return 'saved';
}
