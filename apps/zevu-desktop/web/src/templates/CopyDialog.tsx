// "Копировать шаблон": a template copied to another topic, queue, stream or
// group of a broker of the same family, under a new name.
import { Form, Input, Modal, Select } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useFailure } from '../shared/useFailure';
import { showSuccess } from '../shared/toast';
import { useTexts } from '../i18n';
import { useSubmit } from '../shared/dialogs';
import { focusBack } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { useErrorText } from '../params/api';
import { useBrokersOfType, useCopyTargets, useTemplateCalls, type CopyTarget, type TemplateHeader } from './api';
import { NAME_MAX } from './NameDialog';
import { templatesTexts } from './texts';
import { VARIANTS, type SendTarget } from './variants';

const keyOf = (c: Pick<CopyTarget, 'name' | 'parent'>) => JSON.stringify([c.parent ?? '', c.name]);

/** The search text of a field, applied 400 ms after the last keystroke. */
function useDebounced(delay = 400): [string, (v: string) => void] {
  const [value, setValue] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    value,
    (v: string) => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setValue(v), delay);
    },
  ];
}

export interface CopyDialogProps {
  source: TemplateHeader | null;
  from: SendTarget;
  onClose: () => void;
  /** where the focus goes once the dialog has closed (it was opened from a menu entry, which is gone); else back to what opened it */
  returnFocus?: () => HTMLElement | null | undefined;
}

export function CopyDialog({ source, from, onClose, returnFocus }: CopyDialogProps) {
  const t = useTexts(templatesTexts);
  const open = source !== null;
  const brokers = useBrokersOfType(VARIANTS[from.variant].brokerType, open);
  const [broker, setBroker] = useState<string | undefined>(from.broker);
  const [search, setSearch] = useDebounced();
  const targets = useCopyTargets(from.variant, open ? broker : undefined, search);
  const targetsError = useErrorText(targets.error);
  const [target, setTarget] = useState<CopyTarget | null>(null);
  const [name, setName] = useState('');
  const calls = useTemplateCalls();
  const fail = useFailure();
  const { busy, run } = useSubmit(fail);

  useEffect(() => {
    if (!open) return;
    setBroker(from.broker);
    setTarget(null);
    setName(source?.name ?? '');
  }, [open, source, from.broker]);

  const ok = !!broker && !!target && name.trim() !== '';
  const confirm = async () => {
    if (!ok || !source) return;
    await run(async () => {
      await calls.copy(source.id, { variant: from.variant, broker: broker!, name: target!.name, parent: target!.parent }, name);
      showSuccess(t('done.copied'));
      onClose();
    });
  };

  return (
    <Modal
      open={open}
      title={t('copy.title')}
      okText={t('copy.confirm')}
      cancelText={t('copy.cancel')}
      okButtonProps={{ disabled: !ok, loading: busy }}
      onOk={() => void confirm()}
      onCancel={onClose}
      destroyOnHidden
      focusTriggerAfterClose={!returnFocus}
      afterClose={() => returnFocus && focusBack(returnFocus())}
      width={520}
      className="zevu-template-copy-dialog"
    >
      <Form layout="vertical" component="div">
        <FieldRow id="zevu-copy-broker" label={t('copy.broker')} required>
          <Select
            id="zevu-copy-broker"
            value={broker}
            placeholder={t('copy.brokerPlaceholder')}
            loading={brokers.isPending}
            options={(brokers.data ?? []).map((b) => ({ value: b, label: b }))}
            onChange={(b: string) => {
              setBroker(b);
              setTarget(null);
            }}
            showSearch
          />
        </FieldRow>
        <FieldRow
          id="zevu-copy-target"
          label={t('copy.target')}
          required
          help={targets.error ? t('copy.loadFailed', { error: targetsError ?? '' }) : undefined}
        >
          <Select
            id="zevu-copy-target"
            value={target ? keyOf(target) : undefined}
            placeholder={t('copy.targetPlaceholder')}
            loading={targets.isFetching}
            disabled={!broker}
            showSearch
            filterOption={false}
            onSearch={setSearch}
            notFoundContent={targets.isFetching ? null : t('copy.none')}
            options={(targets.data ?? []).map((c) => ({ value: keyOf(c), label: c.label }))}
            onChange={(k: string) => setTarget((targets.data ?? []).find((c) => keyOf(c) === k) ?? null)}
          />
        </FieldRow>
        <FieldRow id="zevu-copy-name" label={t('copy.name')} required>
          <Input id="zevu-copy-name" value={name} maxLength={NAME_MAX} onChange={(e) => setName(e.target.value)} />
        </FieldRow>
      </Form>
    </Modal>
  );
}
