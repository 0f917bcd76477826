// "Добавить соединение" / "Изменить соединение": name, JDBC address, login
// and password. On editing the password field starts empty, and left empty
// it keeps the stored password (none is sent).
import { zodResolver } from '@hookform/resolvers/zod';
import { Button, Drawer, Form, Input, Space } from 'antd';
import { useMemo } from 'react';
import { Controller, useForm } from 'react-hook-form';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { z } from '../../shared/zod';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { useFocusReturn } from '../../shared/focus';
import { FieldRow } from '../../shared/form';
import { useConnectionCalls, type Connection, type ConnectionForm } from './api';
import { connectionsTexts } from './texts';

const schema = z.object({
  name: z.string().refine((v) => v.trim() !== '', 'required'),
  url: z.string().refine((v) => v.trim() !== '', 'required'),
  login: z.string(),
  password: z.string(),
});

export function ConnectionDrawer({ open, connection, onClose, returnFocus }: { open: boolean; connection: Connection | null; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(connectionsTexts);
  const calls = useConnectionCalls();
  const fail = useFailure();
  const editing = connection !== null;
  const start = useMemo<ConnectionForm>(
    () => ({ name: connection?.name ?? '', url: connection?.properties?.url ?? '', login: connection?.properties?.login ?? '', password: '' }),
    [connection],
  );
  const form = useForm<ConnectionForm>({ resolver: zodResolver(schema), mode: 'onChange', defaultValues: start });
  const { busy, run } = useSubmit(fail);
  const { isDirty, isValid, errors } = form.formState;
  useFocusReturn(open, returnFocus);

  const submit = form.handleSubmit(async (values) => {
    await run(async () => {
      if (editing && connection.id !== undefined) {
        await calls.update(connection.id, values);
        showSuccess(t('updated'));
      } else {
        await calls.add(values);
        showSuccess(t('added'));
      }
      form.reset(start);
      onClose();
    });
  });

  const problem = (f: keyof ConnectionForm) => (errors[f] ? t('required') : undefined);
  return (
    <Drawer
      open={open}
      onClose={onClose}
      width={520}
      destroyOnHidden
      rootClassName="zevu-connection-drawer"
      closable={{ 'aria-label': t('close') }}
      title={editing ? t('editTitle') : t('addTitle')}
      // The drawer takes the focus as it opens; then it goes to the name.
      afterOpenChange={(shown) => shown && document.getElementById('connection-name')?.focus()}
      footer={
        <Space style={{ display: 'flex', justifyContent: 'flex-end' }}>
          <Button onClick={onClose} disabled={busy}>
            {t('cancel')}
          </Button>
          <Button type="primary" loading={busy} disabled={!isDirty || !isValid} onClick={() => void submit()}>
            {t('save')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" onFinish={() => void submit()}>
        <FieldRow id="connection-name" label={t('name')} required help={problem('name')}>
          <Controller name="name" control={form.control} render={({ field }) => <Input id="connection-name" {...field} autoComplete="off" />} />
        </FieldRow>
        <FieldRow id="connection-url" label={t('url')} required help={problem('url')}>
          <Controller name="url" control={form.control} render={({ field }) => <Input id="connection-url" {...field} placeholder={t('urlPlaceholder')} autoComplete="off" />} />
        </FieldRow>
        <FieldRow id="connection-login" label={t('login')}>
          <Controller name="login" control={form.control} render={({ field }) => <Input id="connection-login" {...field} autoComplete="off" />} />
        </FieldRow>
        <FieldRow id="connection-password" label={t('password')} extra={editing ? t('passwordKept') : undefined}>
          <Controller name="password" control={form.control} render={({ field }) => <Input.Password id="connection-password" {...field} autoComplete="new-password" />} />
        </FieldRow>
        <button type="submit" hidden />
      </Form>
    </Drawer>
  );
}
