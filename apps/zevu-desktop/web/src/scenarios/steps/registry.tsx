// The body of a task node on the scenario canvas: one function the canvas
// calls for every kind but the gateways and the sub-process. It also adds
// the steps' checks to the editor's validation before saving.
import { textOf } from '../../i18n';
import { addNodeRules } from '../editor/save';
import type { NodeKind } from '../editor/model';
import { stepRules } from './properties';
import { FORMS, TaskCard, type TaskBodyProps } from './TaskCard';
import { stepsTexts } from './texts';

export type { TaskBodyProps, TaskChangeEffects } from './TaskCard';

for (const kind of ['READ_MESSAGE', 'READ_ALL_MESSAGES'] as const satisfies readonly NodeKind[]) {
  addNodeRules(kind, (data) => stepRules(kind, data).map((key) => textOf(stepsTexts)(`rules.${key}`)));
}

/** Whether the kind has a task body (every kind but the gateways and the sub-process). */
export const hasTaskBody = (kind: NodeKind): boolean => kind in FORMS;

export function renderTaskBody(props: TaskBodyProps) {
  if (!hasTaskBody(props.kind)) return null;
  return <TaskCard {...props} />;
}
