// "Поделиться сообщением": the users to send a message's link to, chosen
// among all users, and the link sent with ShareMessage. A refusal of the
// backend is shown with its text and the dialog stays open.
import { useQuery } from '@tanstack/react-query';
import { Form, Modal, Select } from 'antd';
import { useState } from 'react';
import { getAllUsers, shareMessage } from '../api/gen/operations';
import { showSuccess } from './toast';
import { useFailure } from './useFailure';
import { useTexts } from '../i18n';
import { FieldRow } from './form';
import { LoadFailed } from './LoadFailed';
import { sharedTexts } from './texts';
import { useSubmit } from './dialogs';

/** The "/sharedMessage" address (of this page's origin) that names one message by the given query members. */
export function shareLink(origin: string, members: Record<string, string>): string {
  return `${origin}/sharedMessage?${new URLSearchParams(members).toString()}`;
}

export function ShareMessageDialog({ link, idPrefix, onClose }: { link: string; idPrefix: string; onClose: () => void }) {
  const t = useTexts(sharedTexts);
  const fail = useFailure();
  const [users, setUsers] = useState<number[]>([]);
  const { busy, run } = useSubmit(fail);
  const list = useQuery({ queryKey: ['shared', 'share-users'], queryFn: () => getAllUsers({}) });
  const id = `${idPrefix}-share-users`;
  const send = async () => {
    await run(async () => {
      await shareMessage({ shareMessageDto: { link, userDtos: (list.data ?? []).filter((u) => u.id !== undefined && users.includes(u.id)) } });
      showSuccess(t('share.sent'));
      onClose();
    });
  };
  return (
    <Modal
      open
      title={t('share.title')}
      className="zevu-share-message"
      onCancel={onClose}
      onOk={() => void send()}
      okButtonProps={{ disabled: users.length === 0, loading: busy }}
      okText={t('share.confirm')}
      cancelText={t('common.cancel')}
    >
      <Form layout="vertical" component="div">
        {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
        <FieldRow id={id} label={t('share.users')}>
          <Select<number[]>
            id={id}
            mode="multiple"
            loading={list.isPending}
            value={users}
            onChange={setUsers}
            optionFilterProp="label"
            options={(list.data ?? []).flatMap((u) => (u.id === undefined ? [] : [{ value: u.id, label: [u.name, u.surname].filter(Boolean).join(' ') || u.login || String(u.id) }]))}
          />
        </FieldRow>
      </Form>
    </Modal>
  );
}
