// The footer of a drawer's form: the button that closes it unsaved, the
// page's own steps between (the AI provider form's "Назад"/"Далее"), and the
// primary button that applies it, disabled until the form may be applied
// and marked busy while it is being applied.
import { Button, Space } from 'antd';
import type { ReactNode } from 'react';

export function DrawerFooter({ cancel, onCancel, submit, onSubmit, disabled = false, busy = false, end = false, className, children }: {
  /** the closing button's text ("Отмена", "Закрыть") */
  cancel: ReactNode;
  onCancel: () => void;
  /** the primary button's text ("Применить", "Сохранить") */
  submit: ReactNode;
  onSubmit: () => void;
  disabled?: boolean;
  busy?: boolean;
  /** the buttons at the footer's end rather than its start */
  end?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <Space className={className} style={end ? { justifyContent: 'flex-end', width: '100%' } : undefined}>
      <Button onClick={onCancel}>{cancel}</Button>
      {children}
      <Button type="primary" disabled={disabled} loading={busy} onClick={onSubmit}>
        {submit}
      </Button>
    </Space>
  );
}
