import { Button } from 'antd';
import { SettingOutlined } from '@ant-design/icons';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { isForbidden } from '../api/errors';
import { textOf } from '../i18n';
import { AccessDeniedPage, ForbiddenPage } from '../shared/StatusPages';
import { isFlagOn } from '../shared/flags';
import { useAuth } from '../shared/auth';
import { ROLES } from '../shared/roles';
import { frameTexts } from './texts';

const t = textOf(frameTexts);

interface Props {
  resetKey: string;
  holdsAnyRole: boolean;
  children: ReactNode;
}

class Boundary extends Component<Props, { error: unknown }> {
  override state: { error: unknown } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    if (!isForbidden(error)) console.error(error, info.componentStack);
  }

  override componentDidUpdate(prev: Props) {
    if (prev.resetKey !== this.props.resetKey && this.state.error !== null) this.setState({ error: null });
  }

  override render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    if (isForbidden(error)) {
      const reset = () => this.setState({ error: null });
      if (isFlagOn('auth.rolesCheck') && !this.props.holdsAnyRole) return <AccessDeniedPage onReset={reset} />;
      return <ForbiddenPage onReset={reset} />;
    }
    const stack = (error as { stack?: unknown })?.stack;
    if (typeof stack === 'string' && stack) {
      return (
        <div className="zevu-error-page" role="alert">
          <SettingOutlined className="zevu-error-gear" style={{ fontSize: 96, color: '#f37022' }} />
          <pre className="zevu-error-stack">
            {t('errorPage.error')}: {stack}
          </pre>
          <Button type="primary" onClick={() => window.location.reload()}>
            {t('errorPage.reload')}
          </Button>
        </div>
      );
    }
    return null;
  }
}

/** The error boundary around the content area; it clears itself when the address changes. */
export function ErrorBoundary({ children }: { children: ReactNode }) {
  const loc = useLocation();
  const auth = useAuth();
  return (
    <Boundary resetKey={`${loc.pathname}${loc.search}${loc.hash}`} holdsAnyRole={auth.hasRole(ROLES)}>
      {children}
    </Boundary>
  );
}
