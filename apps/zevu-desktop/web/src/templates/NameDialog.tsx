// The dialog that names a new template: one field "Наименование" (at most
// 128 characters), "Подтвердить" enabled when it is not blank.
import { Form, Input, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useTexts } from '../i18n';
import { templatesTexts } from './texts';

export const NAME_MAX = 128;

export function NameDialog({ open, onCancel, onConfirm, busy }: { open: boolean; onCancel: () => void; onConfirm: (name: string) => void; busy?: boolean }) {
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
      width={480}
      className="zevu-template-name-dialog"
    >
      <Form layout="vertical" onFinish={() => ok && onConfirm(name.trim())} component="form">
        <Form.Item label={t('name.label')} htmlFor="zevu-template-name" required>
          <Input id="zevu-template-name" value={name} maxLength={NAME_MAX} autoFocus onChange={(e) => setName(e.target.value)} />
        </Form.Item>
      </Form>
    </Modal>
  );
}
