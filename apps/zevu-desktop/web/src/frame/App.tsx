// The frame: the shared services around the screens, set up in boot order
// (each wraps all that follows), then the layout.
import { useTexts } from '../i18n';
import { frameTexts } from './texts';
import { QueryClientProvider } from '@tanstack/react-query';
import { App as KitApp, ConfigProvider, Spin, theme as kitTheme } from 'antd';
import enUS from 'antd/locale/en_US';
import ruRU from 'antd/locale/ru_RU';
import { useEffect, useMemo, type ReactNode } from 'react';
import { I18nextProvider, useTranslation } from 'react-i18next';
import { i18n } from '../i18n';
import { AuthProvider } from './auth';
import { ConfirmHost } from './confirm';
import { ErrorBoundary } from './ErrorBoundary';
import { Layout } from './Layout';
import { LiveChannelProvider } from './live';
import { PrefsProvider, usePrefs } from './prefs';
import { queryClient } from './queryClient';
import { UserSettingsProvider } from './settings';
import { ToastHost } from './toast';

export const ACCENT = '#f37022';

function FullPageLoading() {
  const t = useTexts(frameTexts);
  return (
    <div className="zevu-app-loading" role="status" aria-label={t('app.loading')}>
      <Spin size="large" style={{ color: ACCENT }} />
    </div>
  );
}

function Themed({ children }: { children: ReactNode }) {
  const prefs = usePrefs();
  const dark = prefs.theme === 'DARK';
  useEffect(() => {
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  }, [dark]);
  const config = useMemo(
    () => ({
      algorithm: dark ? kitTheme.darkAlgorithm : kitTheme.defaultAlgorithm,
      token: { colorPrimary: ACCENT, fontFamily: 'Inter, sans-serif', fontSize: 14, lineHeight: 20 / 14 },
    }),
    [dark],
  );
  return (
    <ConfigProvider theme={config} locale={prefs.lang.startsWith('ru') ? ruRU : enUS}>
      <KitApp>
        <ToastHost />
        <ConfirmHost />
        {prefs.booting ? <FullPageLoading /> : children}
      </KitApp>
    </ConfigProvider>
  );
}

/** Everything below the router: the root route's element. */
export function Frame() {
  return (
    <AuthProvider>
      <QueryClientProvider client={queryClient}>
        <I18nextProvider i18n={i18n}>
          <PrefsProvider>
            <Themed>
              <ErrorBoundary>
                <UserSettingsProvider>
                  <LiveChannelProvider>
                    <Layout />
                  </LiveChannelProvider>
                </UserSettingsProvider>
              </ErrorBoundary>
            </Themed>
          </PrefsProvider>
        </I18nextProvider>
      </QueryClientProvider>
    </AuthProvider>
  );
}
