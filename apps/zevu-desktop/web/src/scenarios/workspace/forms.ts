// The checks of the scenario and group forms.
import type { ScenarioFields } from './api';

export const NAME_MAX = 70;
export const TIMEOUT_MAX = 25;

export type FieldProblem = 'required' | 'maxLength' | 'range';

export interface ScenarioProblems {
  name?: FieldProblem;
  timeout?: FieldProblem;
  maxVersions?: FieldProblem;
}

/** What is wrong with the form; adding limits the name to 70 characters, editing does not. */
export function scenarioProblems(f: ScenarioFields, adding: boolean): ScenarioProblems {
  const out: ScenarioProblems = {};
  const name = f.name.trim();
  if (!name) out.name = 'required';
  else if (adding && name.length > NAME_MAX) out.name = 'maxLength';
  if (f.timeout.trim().length > TIMEOUT_MAX) out.timeout = 'maxLength';
  const mv = f.maxVersions.trim();
  if (mv && (!/^\d{1,2}$/.test(mv) || Number(mv) < 10 || Number(mv) > 99)) out.maxVersions = 'range';
  return out;
}

export const hasProblems = (p: object) => Object.keys(p).length > 0;

/** Whether two forms differ, after trimming. */
export function changed(a: ScenarioFields, b: ScenarioFields): boolean {
  return a.name.trim() !== b.name.trim() || a.groupId !== b.groupId || a.timeout.trim() !== b.timeout.trim() || a.maxVersions.trim() !== b.maxVersions.trim();
}
