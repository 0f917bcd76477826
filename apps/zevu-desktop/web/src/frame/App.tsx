// The frame: the shared services around the screens, set up in boot order
// (each wraps all that follows), then the layout.
import { useTexts } from '../i18n';
import { frameTexts } from './texts';
import { QueryClientProvider } from '@tanstack/react-query';
import { App as KitApp, ConfigProvider, Spin, theme as kitTheme, type ThemeConfig } from 'antd';
import enUS from 'antd/locale/en_US';
import ruRU from 'antd/locale/ru_RU';
import { useEffect, useMemo, type ReactNode } from 'react';
import { I18nextProvider, useTranslation } from 'react-i18next';
import { i18n } from '../i18n';
import { AuthProvider } from '../shared/auth';
import { ConfirmHost } from '../shared/confirm';
import { ErrorBoundary } from './ErrorBoundary';
import { GuideProvider } from '../onboarding';
import { Layout } from './Layout';
import { LiveChannelProvider } from './live';
import { PrefsProvider, usePrefs } from '../shared/prefs';
import { queryClient } from './queryClient';
import { UserSettingsProvider } from '../shared/settings';
import { ToastHost } from '../shared/toast';
import { KitStyles } from '../shared/kitStyles';

export const ACCENT = '#f37022';
/** The accent where it carries text (links, tabs, buttons) in the light theme: 4.5:1 on white. */
export const ACCENT_TEXT = '#c2410c';

/**
 * The component kit's colours, raised to WCAG 2.1 AA contrast: texts 4.5:1
 * (secondary texts, placeholders, links, errors included). The dark theme
 * keeps the bright accent, with dark text on its buttons.
 */
const LIGHT_TOKENS = {
  colorPrimary: ACCENT_TEXT,
  // Hover and press darken the accent: white text stays at 4.5:1 on it.
  colorPrimaryHover: '#9a3412',
  colorPrimaryActive: '#7c2d12',
  colorLink: '#0958d9',
  // Links darken on hover and press, as the accent does (the kit would lighten them below 4.5:1).
  colorLinkHover: '#003eb3',
  colorLinkActive: '#002c8c',
  colorError: '#cf1322',
  colorTextTertiary: 'rgba(0, 0, 0, 0.6)',
  colorTextDescription: 'rgba(0, 0, 0, 0.6)',
  colorTextPlaceholder: 'rgba(0, 0, 0, 0.55)',
};
const DARK_TOKENS = {
  colorPrimary: ACCENT,
  colorError: '#ff7875',
  colorTextTertiary: 'rgba(255, 255, 255, 0.6)',
  colorTextDescription: 'rgba(255, 255, 255, 0.6)',
  colorTextPlaceholder: 'rgba(255, 255, 255, 0.5)',
};

/** The kit's theme of the page: also for test pages that show pieces without the frame. */
export function kitThemeConfig(dark: boolean): ThemeConfig {
  return {
    algorithm: dark ? kitTheme.darkAlgorithm : kitTheme.defaultAlgorithm,
    token: { ...(dark ? DARK_TOKENS : LIGHT_TOKENS), fontFamily: 'Inter, sans-serif', fontSize: 14, lineHeight: 20 / 14 },
    // The dark palette's accent is darker than the seed: tab labels keep the seed's brightness.
    components: dark
      ? { Button: { primaryColor: '#000', dangerColor: '#000' }, Tabs: { itemSelectedColor: ACCENT, itemActiveColor: ACCENT, itemHoverColor: ACCENT, inkBarColor: ACCENT } }
      : undefined,
  };
}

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
  const config = useMemo(() => kitThemeConfig(dark), [dark]);
  return (
    <KitStyles>
      <ConfigProvider theme={config} locale={prefs.lang.startsWith('ru') ? ruRU : enUS}>
        <KitApp>
          <ToastHost />
          <ConfirmHost />
          {prefs.booting ? <FullPageLoading /> : children}
        </KitApp>
      </ConfigProvider>
    </KitStyles>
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
                    <GuideProvider>
                      <Layout />
                    </GuideProvider>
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
