// The confirmation dialog: one at a time, "Отмена" and "Подтвердить", 500 px,
// no close icon, not closed by a click beside it.
import { Modal } from 'antd';
import { useEffect, type ReactNode } from 'react';
import { textOf } from '../i18n';
import { frameTexts } from './texts';

const t = textOf(frameTexts);

type ModalApi = ReturnType<typeof Modal.useModal>[0];
let api: ModalApi | null = null;
let open: { destroy(): void } | null = null;

export interface ConfirmOptions {
  message: ReactNode;
  title?: ReactNode;
  onConfirm?: () => void | Promise<void>;
  onCancel?: () => void;
}

export function confirmDialog(opts: ConfirmOptions): void {
  if (!api) return;
  open?.destroy();
  const instance = api.confirm({
    title: opts.title,
    content: opts.message,
    icon: null,
    width: 500,
    closable: false,
    maskClosable: false,
    okText: t('confirm.confirm'),
    cancelText: t('confirm.cancel'),
    className: 'zevu-confirm',
    onOk: async () => {
      open = null;
      await opts.onConfirm?.();
    },
    onCancel: () => {
      open = null;
      opts.onCancel?.();
    },
  });
  open = instance;
}

export function ConfirmHost() {
  const [modal, holder] = Modal.useModal();
  useEffect(() => {
    api = modal;
    return () => {
      if (api === modal) api = null;
    };
  }, [modal]);
  return holder;
}
