// The user menu in the page header: the user's picture (or initials) and
// login, and the menu of theme, language, notifications, actions, global
// parameters, feedback, the onboarding, the logs folder (inside the shell)
// and signing out (with the external sign-in only).
import { useQuery } from '@tanstack/react-query';
import { Avatar, Button, Dropdown, type MenuProps } from 'antd';
import { lazy, Suspense, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { getProfile } from '../api/gen/operations';
import { useAuth, useRoles } from '../shared/auth';
import { isFlagOn } from '../shared/flags';
import { usePrefs } from '../shared/prefs';
import { openLogsFolder } from '../shell/commands';
import { showFailure } from '../shared/toast';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { useGuide } from '../onboarding';
import { GlobalParamsDrawer } from '../params';
import { backendImage } from '../api/address';
import { isInsideShell } from '../api/where';
import { initials, menuKeys, type MenuKey } from './rules';
import { profileTexts } from './texts';
import './profile.css';
import { managementPaths } from '../management/paths';
import { notificationsPaths } from '../notifications/paths';
import { profilePaths } from './paths';

const Feedback = lazy(() => import('./Feedback'));

export default function UserMenu() {
  const t = useTexts(profileTexts);
  const prefs = usePrefs();
  const auth = useAuth();
  const { can } = useRoles();
  const navigate = useNavigate();
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState<'feedback' | 'params' | null>(null);
  const [feedbackUsed, setFeedbackUsed] = useState(false);
  const profile = useQuery({ queryKey: keys.profile, queryFn: () => getProfile(), meta: { frame: true }, throwOnError: false });
  if (!profile.isSuccess) return null;
  const p = profile.data;
  const fail = (e: unknown) => void showFailure(e);
  const guide = useGuide();
  const act: Record<MenuKey, () => void> = {
    goToProfile: () => navigate(profilePaths.own),
    toggleTheme: prefs.toggleTheme,
    toggleLanguage: prefs.toggleLang,
    notifications: () => navigate(notificationsPaths.root),
    recentActionsLabel: () => navigate(managementPaths.recentActions),
    globalParamsLabel: () => setOpen('params'),
    feedbackLabel: () => {
      setFeedbackUsed(true);
      setOpen('feedback');
    },
    restartOnboarding: guide.resetOnboarding,
    openLogsFolder: () => void openLogsFolder().catch(fail),
    logout: auth.logout,
  };
  const items: MenuProps['items'] = menuKeys({ profiles: isFlagOn('userInfo.profile'), insideShell: isInsideShell(), externalSignIn: auth.loginEnabled }).map(
    (key) => ({ key, label: t(`menu.${key}`), onClick: act[key] }),
  );
  return (
    <>
      <Dropdown menu={{ items }} trigger={['click']} autoFocus>
        <Button
          ref={button}
          type="text"
          className="zevu-user-menu"
          data-guide-id="user-menu"
        >
          <Avatar size="small" {...backendImage(p.avatar)} className="zevu-user-avatar" aria-hidden>
            {initials(p.login)}
          </Avatar>
          {p.login ? <span className="zevu-user-login">{p.login}</span> : null}
          <span className="zevu-sr-only">{p.login ? `, ${t('menu.open')}` : t('menu.open')}</span>
        </Button>
      </Dropdown>
      {feedbackUsed ? (
        <Suspense fallback={null}>
          <Feedback open={open === 'feedback'} onClose={() => setOpen(null)} returnFocus={button.current} />
        </Suspense>
      ) : null}
      {can('canViewGlobalParams') ? <GlobalParamsDrawer open={open === 'params'} onClose={() => setOpen(null)} /> : null}
    </>
  );
}
