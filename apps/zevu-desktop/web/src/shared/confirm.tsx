// The confirmation dialog: one at a time, "Отмена" and "Подтвердить", 500 px,
// no close icon, not closed by a click beside it.
import { Modal } from 'antd';
import { useEffect, type ReactNode } from 'react';
import { textOf } from '../i18n';
import { focusBack } from './focus';
import { sharedTexts } from './texts';

const t = textOf(sharedTexts);

type ModalApi = ReturnType<typeof Modal.useModal>[0];
let api: ModalApi | null = null;
let open: { destroy(): void } | null = null;

export interface ConfirmOptions {
  message: ReactNode;
  title?: ReactNode;
  onConfirm?: () => void | Promise<void>;
  onCancel?: () => void;
  /** where the focus goes when the dialog has closed (the control that opened it, or the fallback's) */
  returnFocus?: HTMLElement | null;
  returnFallback?: () => HTMLElement | null | undefined;
}

export function confirmDialog(opts: ConfirmOptions): void {
  if (!api) return;
  open?.destroy();
  const instance = api.confirm({
    // Without a title of its own the dialog is named for screen readers only.
    title: opts.title ?? <span className="zevu-sr-only">{t('confirm.title')}</span>,
    content: opts.message,
    icon: null,
    width: 500,
    closable: false,
    maskClosable: false,
    // Escape answers "Отмена".
    keyboard: true,
    okText: t('confirm.confirm'),
    cancelText: t('confirm.cancel'),
    className: 'zevu-confirm',
    afterClose: () => focusBack(opts.returnFocus, opts.returnFallback),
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
