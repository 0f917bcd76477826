// The settings every task shares, on the back of its card and in the
// sub-process's settings drawer: the repetition count, the time-out and
// error handling. Switching the time-out or error handling off takes the
// step's edges of that kind away (the editor's store does it).
import { Form, Input, InputNumber, Switch } from 'antd';
import { useEffect, useState } from 'react';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import type { StepData } from './model';
import { editorTexts } from './texts';

export interface StepSettingsProps {
  /** prefix of the fields' ids, unique on the page */
  idPrefix: string;
  step: StepData;
  onChange: (step: StepData) => void;
  readOnly: boolean;
  /** whether "Количество повторений" is offered (not for a sub-process) */
  iterations?: boolean;
}

/** A time-out as typed: upper case, the cursor kept where it was. */
function upperKeepingCursor(el: HTMLInputElement | HTMLTextAreaElement): string {
  const at = el.selectionStart;
  const text = el.value.toUpperCase();
  if (at !== null) requestAnimationFrame(() => el.setSelectionRange(at, at));
  return text;
}

export function StepSettings({ idPrefix, step, onChange, readOnly, iterations = true }: StepSettingsProps) {
  const t = useTexts(editorTexts);
  const [count, setCount] = useState<number | null>(step.iterations ?? 1);
  const [timeoutOn, setTimeoutOn] = useState(!!step.timeout);
  const [timeout, setTimeoutText] = useState(step.timeout ?? '');
  useEffect(() => setCount(step.iterations ?? 1), [step.iterations]);
  useEffect(() => {
    setTimeoutText(step.timeout ?? '');
    if (step.timeout) setTimeoutOn(true);
  }, [step.timeout]);

  return (
    <Form layout="vertical" component="div" className="nodrag zevu-step-settings">
      {iterations ? (
        <FieldRow id={`${idPrefix}-iterations`} label={t('iterations')}>
          <InputNumber
            id={`${idPrefix}-iterations`}
            min={1}
            max={999999999}
            precision={0}
            value={count}
            disabled={readOnly}
            onChange={(v) => setCount(typeof v === 'number' ? v : null)}
            onBlur={() => {
              const n = Math.max(1, Math.trunc(count ?? 1));
              setCount(n);
              if (n !== step.iterations) onChange({ ...step, iterations: n });
            }}
          />
        </FieldRow>
      ) : null}
      <FieldRow id={`${idPrefix}-timeout-on`} label={t('timeoutSwitch')}>
        <Switch
          id={`${idPrefix}-timeout-on`}
          checked={timeoutOn}
          disabled={readOnly}
          onChange={(on) => {
            setTimeoutOn(on);
            if (!on) {
              setTimeoutText('');
              if (step.timeout != null) onChange({ ...step, timeout: null });
            }
          }}
        />
      </FieldRow>
      {timeoutOn ? (
        <FieldRow id={`${idPrefix}-timeout`} label={t('timeoutValue')}>
          <Input
            id={`${idPrefix}-timeout`}
            placeholder="P00DT00H00M00S"
            value={timeout}
            disabled={readOnly}
            onChange={(e) => setTimeoutText(upperKeepingCursor(e.target))}
            onBlur={() => {
              const v = timeout.trim();
              if (v && v !== step.timeout) onChange({ ...step, timeout: v });
            }}
          />
        </FieldRow>
      ) : null}
      <FieldRow id={`${idPrefix}-errors`} label={t('errorHandling')}>
        <Switch
          id={`${idPrefix}-errors`}
          checked={!!step.hasErrorEvent}
          disabled={readOnly}
          onChange={(on) => onChange({ ...step, hasErrorEvent: on })}
        />
      </FieldRow>
    </Form>
  );
}
