// The body of a task card on the scenario canvas, by step kind. The editor
// draws the card around it (handles, header, settings, problems) and calls
// `renderTaskBody` for what is inside. This version draws the name and the
// description of every kind; the step forms take its place.
import { useEffect, useState, type ReactNode } from 'react';
import { useTexts } from '../../i18n';
import { defaultName, type NodeKind, type StepData } from '../editor/model';
import { editorTexts } from '../editor/texts';

export interface TaskBodyProps {
  /** the node's id, unique on the canvas (for the ids of form fields) */
  nodeId: string;
  kind: NodeKind;
  /** the step as the node keeps it: name, description, timeout, iterations, hasErrorEvent, type and the kind's properties */
  step: StepData;
  /** writes the whole changed record (one undo step; nothing when it is equal to the current one) */
  onChange: (step: StepData) => void;
  readOnly: boolean;
}

function NameAndDescription({ nodeId, kind, step, onChange, readOnly }: TaskBodyProps) {
  const t = useTexts(editorTexts);
  const [name, setName] = useState(step.name ?? '');
  const [description, setDescription] = useState(step.description ?? '');
  useEffect(() => setName(step.name ?? ''), [step.name]);
  useEffect(() => setDescription(step.description ?? ''), [step.description]);
  // Plain fields: a canvas may hold hundreds of cards.
  return (
    <div className="zevu-step-body">
      <input
        id={`${nodeId}-name`}
        className="nodrag zevu-step-name"
        aria-label={t('stepName')}
        value={name}
        maxLength={40}
        disabled={readOnly}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.preventDefault();
        }}
        onBlur={() => {
          const next = name.trim() ? name : defaultName(kind);
          setName(next);
          if (next !== step.name) onChange({ ...step, name: next });
        }}
      />
      <textarea
        id={`${nodeId}-description`}
        className="nodrag nowheel zevu-step-description"
        aria-label={t('stepDescription')}
        placeholder={t('descriptionPlaceholder')}
        value={description}
        maxLength={256}
        rows={1}
        disabled={readOnly}
        onChange={(e) => setDescription(e.target.value)}
        onBlur={() => {
          if (!description.trim()) {
            setDescription(step.description ?? '');
            return;
          }
          if (description !== step.description) onChange({ ...step, description });
        }}
      />
    </div>
  );
}

export function renderTaskBody(props: TaskBodyProps): ReactNode {
  return <NameAndDescription {...props} />;
}
