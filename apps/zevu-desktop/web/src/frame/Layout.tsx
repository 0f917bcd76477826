import { BellOutlined, LeftOutlined, QuestionCircleOutlined, RightOutlined, UserOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Avatar, Badge, Button, Dropdown, Spin, Switch, type MenuProps } from 'antd';
import { lazy, Suspense, useMemo, useState, type ComponentType } from 'react';
import { Link, Outlet, useLocation, useNavigate } from 'react-router';
import { getApplicationInfo, getProfile, getUnreadNotifications } from '../api/gen/operations';
import { AssistantHost } from './assistant';
import { HeaderSearch } from './HeaderSearch';
import { useGuide } from '../onboarding';
import { keys } from '../live/queryKeys';
import { backendImage } from '../api/address';
import { isInsideShell } from '../api/where';
import { useTextOf, useTexts } from '../i18n';
import { allowed, useAreas } from './areaIndex';
import type { HeaderSlot } from './manifest';
import { useAuth, useRoles } from '../shared/auth';
import { ErrorBoundary } from './ErrorBoundary';
import { isFlagOn } from '../shared/flags';
import { useLiveConnected } from './live';
import { inNewYearSeason, newYearOn } from './newYear';
import { PAGE_TITLE_SLOT } from '../shared/PageTitle';
import { Snow } from './Snow';
import { useLinks } from '../shared/links';
import { usePrefs } from '../shared/prefs';
import { frameTexts } from './texts';
import { UpdateNotifications } from './updates/UpdateNotifications';
import { appVersion, displayVersion, openLogsFolder } from '../shell/commands';
import { errorMessage, showToast } from '../shared/toast';

const OPEN_WIDTH = 182;
const CLOSED_WIDTH = 70;

function useVersion(): string | undefined {
  const inside = isInsideShell();
  const shell = useQuery({ queryKey: ['shell', 'appVersion'], queryFn: appVersion, enabled: inside, meta: { silent: true } });
  const info = useQuery({ queryKey: keys.applicationInfo, queryFn: () => getApplicationInfo(), enabled: !inside, meta: { frame: true }, throwOnError: false });
  return displayVersion(inside ? shell.data : info.data?.version);
}

function SideMenu() {
  const t = useTexts(frameTexts);
  const text = useTextOf();
  const [open, setOpen] = useState(true);
  const roles = useRoles();
  const loc = useLocation();
  const version = useVersion();
  const entries = useAreas()
    .sideMenu.filter(({ area }) => allowed(area.permission, roles.can))
    .map(({ area, entry }) => ({ key: entry.to, Icon: entry.icon, label: text(area.texts, entry.label), guide: entry.guide }));
  const guide = useGuide();
  const current = entries.filter((e) => (e.key === '/' ? loc.pathname === '/' : loc.pathname === e.key || loc.pathname.startsWith(`${e.key}/`)));
  return (
    <nav className="zevu-side-menu" data-guide-id="sidebar" data-open={open} style={{ width: open ? OPEN_WIDTH : CLOSED_WIDTH }} aria-label={t('header.sideMenu')}>
      <Link to="/" className="zevu-logo" aria-label="ZeVu">
        <img src={`${import.meta.env.BASE_URL}favicon/icon.png`} alt="ZeVu" width={32} height={32} />
        {open ? <span className="zevu-logo-text">ZeVu</span> : null}
      </Link>
      <ul className="zevu-menu-entries">
        {entries.map((e) => (
          <li key={e.key} className={current.some((c) => c.key === e.key) ? 'zevu-menu-entry zevu-menu-entry-active' : 'zevu-menu-entry'}>
            <Link to={e.key} title={e.label} aria-label={open ? undefined : e.label} aria-current={current.some((c) => c.key === e.key) ? 'page' : undefined} data-menu={e.key} data-guide-id={e.guide}>
              <e.Icon />
              {open ? <span className="zevu-menu-label">{e.label}</span> : null}
            </Link>
          </li>
        ))}
      </ul>
      {open && version ? (
        <button type="button" className="zevu-version" onClick={guide.openLatestVersions}>
          {t('app.version', { version })}
        </button>
      ) : null}
      <Button
        className="zevu-menu-toggle"
        shape="circle"
        size="small"
        icon={open ? <LeftOutlined /> : <RightOutlined />}
        onClick={() => setOpen((o) => !o)}
        aria-label={open ? t('header.closeMenu') : t('header.openMenu')}
        aria-expanded={open}
        data-guide-id="sidebar-toggle"
      />
    </nav>
  );
}

function Bell() {
  const t = useTexts(frameTexts);
  const links = useLinks();
  const connected = useLiveConnected();
  const unread = useQuery({
    queryKey: keys.unreadNotifications,
    queryFn: () => getUnreadNotifications(),
    refetchInterval: connected ? false : 15_000,
    refetchIntervalInBackground: false,
    meta: { frame: true },
    throwOnError: false,
  });
  if (!unread.isSuccess) return null;
  const count = Array.isArray(unread.data) ? unread.data.length : 0;
  return (
    <Link to={links.notifications} className="zevu-bell" data-guide-id="header-notifications" aria-label={count > 0 ? t('header.unread', { count }) : t('header.notifications')}>
      <Badge count={count} size="small">
        <BellOutlined style={{ fontSize: 18 }} />
      </Badge>
    </Link>
  );
}

function UserMenu() {
  const t = useTexts(frameTexts);
  const links = useLinks();
  const prefs = usePrefs();
  const auth = useAuth();
  const navigate = useNavigate();
  const inside = isInsideShell();
  const guide = useGuide();
  const profile = useQuery({ queryKey: keys.profile, queryFn: () => getProfile(), meta: { frame: true }, throwOnError: false });
  const p = profile.data;
  const items: MenuProps['items'] = [
    { key: 'theme', label: prefs.theme === 'DARK' ? t('userMenu.lightTheme') : t('userMenu.darkTheme'), onClick: prefs.toggleTheme },
    { key: 'lang', label: prefs.lang === 'ru' ? t('lang.en') : t('lang.ru'), onClick: prefs.toggleLang },
    ...(isFlagOn('userInfo.profile') ? [{ key: 'profile', label: t('userMenu.profile'), onClick: () => navigate(links.profile) }] : []),
    { key: 'restartOnboarding', label: t('userMenu.restartOnboarding'), onClick: guide.resetOnboarding },
    ...(inside
      ? [{ key: 'logs', label: t('userMenu.logs'), onClick: () => openLogsFolder().catch((e) => showToast({ kind: 'error', description: errorMessage(e) })) }]
      : []),
    ...(auth.loginEnabled ? [{ key: 'logout', label: t('userMenu.logout'), onClick: auth.logout }] : []),
  ];
  return (
    <Dropdown menu={{ items }} trigger={['click']} autoFocus>
      <Button type="text" className="zevu-user-menu" data-guide-id="user-menu" aria-label={p?.login ? `${p.login}: ${t('header.userMenu')}` : t('header.userMenu')}>
        <Avatar size="small" {...backendImage(p?.avatar)} icon={<UserOutlined />} />
        {p?.login ? <span className="zevu-user-login">{p.login}</span> : null}
      </Button>
    </Dropdown>
  );
}

function NewYearSwitch({ on, setOn }: { on: boolean; setOn: (v: boolean) => void }) {
  const t = useTexts(frameTexts);
  if (!inNewYearSeason(new Date())) return null;
  return (
    <Switch
      aria-label={t('header.newYear')}
      className="zevu-ny-switch"
      size="small"
      checked={on}
      checkedChildren="❄"
      onChange={(v) => {
        setOn(v);
        try {
          localStorage.setItem('isActiveNYTheme', v ? 'true' : 'false');
        } catch {
          // kept for this page only
        }
      }}
    />
  );
}

const slotted = new Map<unknown, ComponentType>();

/** The component an area gives for a place in the header, or the frame's own while there is none (and while it loads). */
function HeaderPlace({ slot, own: Own }: { slot: HeaderSlot; own: ComponentType }) {
  const areas = useAreas();
  const loader = areas.areas.find((a) => a.header?.[slot])?.header?.[slot];
  const Given = useMemo(() => {
    if (!loader) return null;
    if (!slotted.has(loader)) slotted.set(loader, lazy(loader));
    return slotted.get(loader)!;
  }, [loader]);
  if (!Given) return <Own />;
  return (
    <Suspense fallback={<Own />}>
      <Given />
    </Suspense>
  );
}

function Header({ newYear, setNewYear }: { newYear: boolean; setNewYear: (v: boolean) => void }) {
  const t = useTexts(frameTexts);
  const links = useLinks();
  return (
    <header className="zevu-header">
      <div id={PAGE_TITLE_SLOT} className="zevu-header-title" />
      <div className="zevu-header-garland" />
      <div className="zevu-header-tools">
        <HeaderSearch />
        <NewYearSwitch on={newYear} setOn={setNewYear} />
        <Link to={links.faq} aria-label={t('header.faq')} className="zevu-faq-link">
          <QuestionCircleOutlined style={{ fontSize: 18 }} />
        </Link>
        <HeaderPlace slot="notifications" own={Bell} />
        <HeaderPlace slot="userMenu" own={UserMenu} />
      </div>
    </header>
  );
}

export function ContentLoading() {
  return (
    <div className="zevu-content-loading">
      <Spin />
    </div>
  );
}

function storedNewYear(): boolean {
  try {
    return newYearOn(new Date(), globalThis.localStorage);
  } catch {
    return inNewYearSeason(new Date());
  }
}

export function Layout() {
  const prefs = usePrefs();
  const [newYear, setNewYear] = useState(storedNewYear);
  const inside = isInsideShell();
  return (
    <div className="zevu-layout">
      {inside ? <UpdateNotifications /> : null}
      {newYear && inNewYearSeason(new Date()) ? <Snow dark={prefs.theme === 'DARK'} /> : null}
      <div id="scenario-drawer-portal" />
      <SideMenu />
      <div className="zevu-body">
        <Header newYear={newYear} setNewYear={setNewYear} />
        <main className="zevu-content">
          <ErrorBoundary>
            <Suspense fallback={<ContentLoading />}>
              <Outlet />
            </Suspense>
          </ErrorBoundary>
        </main>
      </div>
      <AssistantHost />
    </div>
  );
}
