// SCRIPT: the script edited in a drawer (ECMAScript, with beautify).
import { useState } from 'react';
import { useTexts } from '../../../i18n';
import { Help, TextDrawerLink } from '../parts';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

export function ScriptHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('script.help.p1'), { code: t('script.help.example') }, t('script.help.result'), t('script.help.p2'), t('script.help.p3')]} />;
}

export function ScriptForm({ record, set, readOnly }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const [open, setOpen] = useState(false);
  const script = typeof record.script === 'string' ? record.script : '';
  return (
    <TextDrawerLink
      label={t('script.edit')}
      onOpen={() => setOpen(true)}
      open={open}
      help={<ScriptHelp />}
      language="javascript"
      value={script}
      readOnly={readOnly}
      editorLabel={t('script.editor')}
      onSave={(text) => set({ script: text })}
      onClose={() => setOpen(false)}
      className="zevu-step-drawer-script"
    />
  );
}
