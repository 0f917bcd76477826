// The small dialogs of the stream pages: one name to create a stream, group
// or consumer, and the deletion that asks once more for what it holds. A
// refused call is shown and the dialog stays open.
import { Checkbox, Input, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { redisTexts } from '../texts';

export function NameDialog({ open, title, label, max, onCancel, onConfirm, id }: {
  open: boolean; title: string; label: string; max?: number; id: string; onCancel: () => void; onConfirm: (name: string) => Promise<void>;
}) {
  const t = useTexts(redisTexts);
  const [name, setName] = useState('');
  const { busy, run } = useSubmit(useFailure());
  useEffect(() => {
    if (open) setName('');
  }, [open]);
  const tooLong = max !== undefined && name.length > max;
  return (
    <Modal
      open={open}
      title={title}
      okText={t('common.apply')}
      cancelText={t('common.cancel')}
      okButtonProps={{ disabled: name.trim() === '' || tooLong, loading: busy }}
      onOk={() => void run(() => onConfirm(name.trim()))}
      onCancel={onCancel}
      destroyOnHidden
    >
      <FieldRow id={id} label={label} layout="vertical" required help={tooLong ? t('common.tooLong', { max }) : undefined}>
        <Input id={id} value={name} onChange={(e) => setName(e.target.value)} autoFocus />
      </FieldRow>
    </Modal>
  );
}

export function DeleteDialog({ open, title, question, name, force, forceLabel, onCancel, onConfirm }: {
  open: boolean; title: string; question: string; name: string; force: boolean; forceLabel: string; onCancel: () => void; onConfirm: (force: boolean) => Promise<void>;
}) {
  const t = useTexts(redisTexts);
  const [tick, setTick] = useState(false);
  const { busy, run } = useSubmit(useFailure());
  useEffect(() => {
    if (open) setTick(false);
  }, [open]);
  return (
    <Modal
      open={open}
      title={title}
      okText={t('common.confirm')}
      cancelText={t('common.cancel')}
      okButtonProps={{ danger: true, disabled: force && !tick, loading: busy }}
      onOk={() => void run(() => onConfirm(tick))}
      onCancel={onCancel}
      destroyOnHidden
    >
      <p>
        {question}
        <b>{name}</b>?
      </p>
      {force ? (
        <Checkbox checked={tick} onChange={(e) => setTick(e.target.checked)}>
          {forceLabel}
        </Checkbox>
      ) : null}
    </Modal>
  );
}
