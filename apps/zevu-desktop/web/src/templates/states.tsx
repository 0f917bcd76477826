// The loading and failure states of the templates' screens: a failure shows
// the backend's own text and a way to try again, never an empty screen.
import { Alert, Button, Spin } from 'antd';
import type { ReactNode } from 'react';
import { useErrorText } from '../params/api';

export function Loading({ text, className }: { text: string; className?: string }) {
  return (
    <div className={`zevu-templates-loading ${className ?? ''}`} role="status" aria-live="polite">
      <Spin size="small" /> <span>{text}</span>
    </div>
  );
}

export function Failure({ title, error, retry, onRetry, className }: { title: string; error: unknown; retry: string; onRetry?: () => void; className?: string }) {
  const text = useErrorText(error);
  return (
    <Alert
      className={`zevu-templates-error ${className ?? ''}`}
      type="error"
      showIcon
      message={title}
      description={text ?? undefined}
      action={onRetry ? <Button size="small" onClick={onRetry}>{retry}</Button> : undefined}
    />
  );
}

/** The empty state of a list: one line of text. */
export function Nothing({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={`zevu-templates-empty ${className ?? ''}`}>{children}</div>;
}
