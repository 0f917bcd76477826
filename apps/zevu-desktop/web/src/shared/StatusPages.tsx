// The two refusal pages: of the whole application and of one page. Shown by
// their routes or by the frame's error boundary in place of a screen that
// got a 403 answer; either way the address becomes the page's own route, and
// leaving it (by the menu) clears the boundary's error.
import { Button } from 'antd';
import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAuth } from './auth';
import { useLinks } from './links';
import { useTexts } from '../i18n';
import { isInsideShell } from '../api/where';
import { sharedTexts } from './texts';

interface RefusalProps {
  /** Clears the error boundary that shows the page, when it does. */
  onReset?: () => void;
}

function useOwnAddress(own: string, onReset?: () => void) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const first = useRef<string | null>(null);
  useEffect(() => {
    if (first.current === null) {
      first.current = pathname;
      if (pathname !== own) navigate(own, { replace: true });
      return;
    }
    if (pathname !== first.current && pathname !== own) onReset?.();
  }, [pathname, own, navigate, onReset]);
}

function Refusal({ kind, title, button }: { kind: 'app' | 'page'; title: string; button: React.ReactNode }) {
  const t = useTexts(sharedTexts);
  return (
    <div className={`zevu-refusal zevu-status-403 zevu-refusal-${kind}`} data-screen={kind === 'app' ? 'access-denied' : 'forbidden'}>
      <RefusalPicture />
      <h1 className="zevu-refusal-title">{title}</h1>
      <p className="zevu-refusal-hint">{t('pages.hint')}</p>
      {button}
    </div>
  );
}

export function ForbiddenPage({ onReset }: RefusalProps) {
  const t = useTexts(sharedTexts);
  const navigate = useNavigate();
  useOwnAddress(useLinks().forbidden, onReset);
  const back = (
    <Button type="primary" onClick={() => { onReset?.(); navigate('/'); }}>
      {t('pages.toDesk')}
    </Button>
  );
  return <Refusal kind="page" title={t('pages.page')} button={back} />;
}

export function AccessDeniedPage({ onReset }: RefusalProps) {
  const t = useTexts(sharedTexts);
  const auth = useAuth();
  useOwnAddress(useLinks().accessDenied, onReset);
  // Signing out leads back to the identity server's sign-in; inside the shell there is none.
  const button = auth.loginEnabled && !isInsideShell() ? <Button type="primary" onClick={() => auth.logout()}>{t('pages.toLogin')}</Button> : null;
  return <Refusal kind="app" title={t('pages.app')} button={button} />;
}

function RefusalPicture() {
  return (
    <svg className="zevu-refusal-picture" width="263" height="218" viewBox="0 0 263 218" role="presentation" aria-hidden="true">
      <ellipse cx="131" cy="200" rx="110" ry="14" fill="#d9dde2" />
      <rect x="61" y="78" width="140" height="112" rx="14" fill="#f37022" />
      <path d="M91 78V56a40 40 0 0 1 80 0v22" fill="none" stroke="#6a6d71" strokeWidth="16" strokeLinecap="round" />
      <circle cx="131" cy="124" r="14" fill="#ffffff" />
      <rect x="125" y="130" width="12" height="30" rx="6" fill="#ffffff" />
    </svg>
  );
}
