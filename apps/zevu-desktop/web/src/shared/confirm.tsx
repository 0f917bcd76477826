// The confirmation dialog: one at a time, "Отмена" and "Подтвердить", 500 px,
// no close icon, not closed by a click beside it.
import { Modal } from 'antd';
import { useEffect, type ReactNode } from 'react';
import { textOf } from '../i18n';
import { focusBack } from './focus';
import { sharedTexts } from './texts';
import { showFailure } from './toast';

const t = textOf(sharedTexts);

type ModalApi = ReturnType<typeof Modal.useModal>[0];
let api: ModalApi | null = null;
let open: { destroy(): void } | null = null;
// Asked for before the host was there (or while it was mounted anew): shown
// as soon as it is, the latest only, as one dialog is open at a time.
let waiting: ConfirmOptions | null = null;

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
  if (!api) {
    waiting = opts;
    return;
  }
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
      try {
        await opts.onConfirm?.();
      } catch (e) {
        // A failure the answer did not show itself is shown here, and the
        // dialog closes as after any answer: the kit would keep it open with
        // nothing said, the button idle again.
        void showFailure(e);
      }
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
    if (waiting) {
      const opts = waiting;
      waiting = null;
      confirmDialog(opts);
    }
    return () => {
      if (api === modal) api = null;
    };
  }, [modal]);
  return holder;
}
