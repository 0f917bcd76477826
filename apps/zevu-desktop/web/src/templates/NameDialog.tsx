// The dialog that names a new template: one field "Наименование" (at most
// 128 characters), "Подтвердить" enabled when it is not blank.
import { Form, Input, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useTexts } from '../i18n';
import { focusBack } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { templatesTexts } from './texts';

export const NAME_MAX = 128;

export interface NameDialogProps {
  open: boolean;
  onCancel: () => void;
  onConfirm: (name: string) => void;
  busy?: boolean;
  /** where the focus goes once the dialog has closed (it was opened from a menu entry, which is gone); else back to what opened it */
  returnFocus?: () => HTMLElement | null | undefined;
}

export function NameDialog({ open, onCancel, onConfirm, busy, returnFocus }: NameDialogProps) {
  const t = useTexts(templatesTexts);
  const [name, setName] = useState('');
  useEffect(() => {
    if (open) setName('');
  }, [open]);
  const ok = name.trim() !== '';
  return (
    <Modal
      open={open}
      title={t('name.title')}
      okText={t('name.confirm')}
      cancelText={t('name.cancel')}
      okButtonProps={{ disabled: !ok, loading: busy }}
      onOk={() => ok && onConfirm(name.trim())}
      onCancel={onCancel}
      destroyOnHidden
      focusTriggerAfterClose={!returnFocus}
      afterClose={() => returnFocus && focusBack(returnFocus())}
      width={480}
      className="zevu-template-name-dialog"
    >
      <Form layout="vertical" onFinish={() => ok && onConfirm(name.trim())} component="form">
        <FieldRow id="zevu-template-name" label={t('name.label')} required>
          <Input id="zevu-template-name" value={name} maxLength={NAME_MAX} autoFocus onChange={(e) => setName(e.target.value)} />
        </FieldRow>
      </Form>
    </Modal>
  );
}
