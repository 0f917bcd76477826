// The one kind of toast: bottom-right, 4.5 s unless told otherwise, no
// progress bar, a key that replaces an earlier toast with the same key.
import { Button, notification } from 'antd';
import type { NotificationInstance } from 'antd/es/notification/interface';
import { useEffect } from 'react';
import { defaultFailureToast, errorToastFromAnswer, messageOfError, type ToastKind, type ToastSpec } from '../api/errors';
import { textOf, type KeyOf } from '../i18n';
import { sharedTexts } from './texts';

const t = textOf(sharedTexts);

let api: NotificationInstance | null = null;
const early: ToastSpec[] = [];

const TITLE: Record<ToastKind, KeyOf<typeof sharedTexts>> = { error: 'toast.error', info: 'toast.info', success: 'toast.success', warning: 'toast.warning' };

export function displayTexts() {
  return { anErrorOccurred: t('toast.anErrorOccurred') };
}

/** Shows a toast; a kind other than the four shows nothing. */
export function showToast(spec: ToastSpec): void {
  if (!(spec.kind in TITLE)) return;
  if (!api) {
    early.push(spec);
    return;
  }
  api[spec.kind]({
    key: spec.key,
    message: spec.title ?? t(TITLE[spec.kind]),
    description: spec.description !== undefined ? <span style={{ whiteSpace: 'pre-line' }}>{spec.description}</span> : undefined,
    duration: spec.duration ?? 4.5,
    placement: 'bottomRight',
    showProgress: false,
    onClick: spec.onClick,
    btn: spec.action ? (
      <Button
        size="small"
        type="link"
        // The interface's link colour, readable on both themes' toasts.
        style={{ color: 'var(--zevu-link)' }}
        onClick={(e) => {
          e.stopPropagation();
          spec.action!.onClick();
        }}
      >
        {spec.action.label}
      </Button>
    ) : undefined,
    className: `zevu-toast zevu-toast-${spec.kind}`,
    props: spec.key ? ({ 'data-key': spec.key } as Record<string, string>) : undefined,
  });
}

export const showSuccess = (description: string) => showToast({ kind: 'success', description });

export async function showAnswerError(value: unknown): Promise<void> {
  showToast(await errorToastFromAnswer(value, displayTexts()));
}

/** The default display of a failed read or write (403 excepted: the error boundary shows it). */
export async function showFailure(e: unknown): Promise<void> {
  const spec = await defaultFailureToast(e, displayTexts());
  if (spec) showToast(spec);
}

export const errorMessage = (e: unknown) => messageOfError(e, displayTexts());

/** Holds the toasts; placed once inside the theme so toasts follow it. */
export function ToastHost() {
  const [instance, holder] = notification.useNotification({ placement: 'bottomRight', showProgress: false });
  useEffect(() => {
    api = instance;
    for (const spec of early.splice(0)) showToast(spec);
    return () => {
      if (api === instance) api = null;
    };
  }, [instance]);
  return holder;
}
