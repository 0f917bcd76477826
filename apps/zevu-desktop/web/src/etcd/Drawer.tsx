// The add and edit drawer of the etcd pages: a title, the form, and
// "Отмена" / "Сохранить" below; the focus goes back where it came from.
import { Button, Drawer, Form, Space } from 'antd';
import type { ReactNode } from 'react';
import { useTexts } from '../i18n';
import { useFocusReturn } from '../shared/focus';
import { etcdTexts } from './texts';

export function FormDrawer({ open, title, onClose, onSave, busy, blocked, className, children }: {
  open: boolean; title: string; onClose: () => void; onSave: () => void; busy: boolean; blocked: boolean; className: string; children: ReactNode;
}) {
  const t = useTexts(etcdTexts);
  useFocusReturn(open);
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={title}
      width={560}
      destroyOnHidden
      className={className}
      footer={
        <Space>
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button type="primary" loading={busy} disabled={blocked} onClick={onSave}>
            {t('common.save')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" component="div">
        {children}
      </Form>
    </Drawer>
  );
}
