// "Поделиться шаблоном": the template shared with chosen users (only where
// sharing is on: a browser deployment, never inside the shell).
import { Form, Input, Modal, Select } from 'antd';
import { useEffect, useState } from 'react';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { useSubmit } from '../shared/dialogs';
import { focusBack } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { useTemplateCalls, useUsers, type ShortUser, type TemplateHeader } from './api';
import { templatesTexts } from './texts';

export interface ShareDialogProps {
  source: Pick<TemplateHeader, 'id' | 'name'> | null;
  onClose: () => void;
  /** where the focus goes once the dialog has closed (it was opened from a menu entry, which is gone); else back to what opened it */
  returnFocus?: () => HTMLElement | null | undefined;
}

export function ShareDialog({ source, onClose, returnFocus }: ShareDialogProps) {
  const t = useTexts(templatesTexts);
  const open = source !== null;
  const users = useUsers('', open);
  const [chosen, setChosen] = useState<string[]>([]);
  const [comment, setComment] = useState('');
  const calls = useTemplateCalls();
  const fail = useFailure();
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setChosen([]);
      setComment('');
    }
  }, [open]);
  const confirm = async () => {
    if (!source || chosen.length === 0) return;
    const picked: ShortUser[] = (users.data ?? []).filter((u) => chosen.includes(u.login ?? ''));
    await run(async () => {
      await calls.share(source.id, picked, comment.trim());
      showSuccess(t('done.shared'));
      onClose();
    });
  };
  return (
    <Modal
      open={open}
      title={t('share.title')}
      okText={t('share.confirm')}
      cancelText={t('share.cancel')}
      okButtonProps={{ disabled: chosen.length === 0, loading: busy }}
      onOk={() => void confirm()}
      onCancel={onClose}
      destroyOnHidden
      focusTriggerAfterClose={!returnFocus}
      afterClose={() => returnFocus && focusBack(returnFocus())}
      className="zevu-template-share-dialog"
    >
      <Form layout="vertical" component="div">
        <FieldRow id="zevu-share-users" label={t('share.users')} required>
          <Select
            id="zevu-share-users"
            mode="multiple"
            value={chosen}
            placeholder={t('share.usersPlaceholder')}
            loading={users.isPending}
            options={(users.data ?? []).map((u) => ({ value: u.login ?? '', label: u.login ?? '' }))}
            onChange={setChosen}
          />
        </FieldRow>
        <FieldRow id="zevu-share-comment" label={t('share.comment')}>
          <Input.TextArea id="zevu-share-comment" rows={3} value={comment} onChange={(e) => setComment(e.target.value)} />
        </FieldRow>
      </Form>
    </Modal>
  );
}
