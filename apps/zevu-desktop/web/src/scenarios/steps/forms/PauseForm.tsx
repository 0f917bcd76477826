// TIMER: the pause's duration, an ISO-8601 text written upper-cased.
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { stepsTexts } from '../texts';
import { UpperInput } from '../UpperInput';
import type { StepFormProps } from './types';

export function PauseForm({ uid, record, set, readOnly }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const id = `${uid}-duration`;
  return (
    <FieldRow id={id} label={t('pause.duration')} className="zevu-step-field" data-field="duration">
      <UpperInput
        id={id}
        className="nodrag"
        value={typeof record.duration === 'string' ? record.duration : ''}
        placeholder={t('pause.placeholder')}
        disabled={readOnly}
        onCommit={(duration) => set({ duration })}
      />
    </FieldRow>
  );
}
