// The scenario section's frame: the tab bar "Мониторинг", "Список сценариев",
// "Соединения" over the section's pages, except a scenario's own pages (its
// editor, history and versions), which show none.
import { Spin, Tabs } from 'antd';
import { Suspense } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { useRoles } from '../../shared/auth';
import { useTexts } from '../../i18n';
import { listTexts } from './texts';
import './workspace.css';
import { scenariosPaths } from '../paths';

const TABS = [
  { key: 'monitoring', path: scenariosPaths.monitoring, label: 'section.monitoring' },
  { key: 'list', path: scenariosPaths.list, label: 'section.list' },
  { key: 'connections', path: scenariosPaths.connections, label: 'section.connections' },
] as const;

/** A scenario's own page: "/ui/scenarios/list/<id>" and below. */
export const isScenarioPage = (path: string) => /^\/ui\/scenarios\/list\/[^/]+/.test(path);

export default function ScenariosSection() {
  const t = useTexts(listTexts);
  const { can } = useRoles();
  const loc = useLocation();
  const navigate = useNavigate();
  const own = isScenarioPage(loc.pathname);
  const active = TABS.find((x) => loc.pathname === x.path || loc.pathname.startsWith(`${x.path}/`))?.key;
  return (
    <div className="zevu-scenarios-section">
      {own ? null : (
        <Tabs
          className="zevu-scenarios-tabs"
          aria-label={t('section.label')}
          activeKey={active}
          onChange={(key) => {
            const tab = TABS.find((x) => x.key === key);
            if (tab) navigate(tab.path);
          }}
          items={TABS.map((x) => ({ key: x.key, label: <span data-guide-id={`scenarios-${x.key}-tab`}>{t(x.label)}</span>, disabled: x.key === 'monitoring' && !can('canViewScenarioMonitoring') }))}
        />
      )}
      <div className="zevu-scenarios-page">
        <Suspense fallback={<Spin />}>
          <Outlet />
        </Suspense>
      </div>
    </div>
  );
}
