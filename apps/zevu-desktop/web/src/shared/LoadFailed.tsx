// The error state of a screen whose read failed: the backend's own text
// (its error code or status as the title, its message below), as the error
// toast shows it, with a button that reads again. Never a blank page.
import { Alert, Button } from 'antd';
import { useEffect, useState } from 'react';
import { defaultFailureToast, type ToastSpec } from '../api/errors';
import { displayTexts } from './toast';
import { useTexts } from '../i18n';
import { sharedTexts } from './texts';

/** The title and text of a failure, read from the backend's answer. */
export function useFailureText(error: unknown): ToastSpec | null {
  const [spec, setSpec] = useState<ToastSpec | null>(null);
  useEffect(() => {
    let live = true;
    if (!error) {
      setSpec(null);
      return;
    }
    void defaultFailureToast(error, displayTexts()).then((s) => live && setSpec(s));
    return () => {
      live = false;
    };
  }, [error]);
  return spec;
}

export function LoadFailed({ error, onRetry, className }: { error: unknown; onRetry?: () => void; className?: string }) {
  const t = useTexts(sharedTexts);
  const spec = useFailureText(error);
  return (
    <Alert
      type="error"
      showIcon
      className={`zevu-load-failed ${className ?? ''}`}
      role="alert"
      message={spec?.title ?? t('load.failed')}
      description={<span style={{ whiteSpace: 'pre-line' }}>{spec?.description ?? ''}</span>}
      action={onRetry ? <Button size="small" onClick={onRetry}>{t('load.retry')}</Button> : undefined}
    />
  );
}
