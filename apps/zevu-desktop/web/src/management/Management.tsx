// The management frame: a tab bar over the administrative pages.
import { useTexts } from '../i18n';
import { managementTexts } from './texts';
import { Spin, Tabs } from 'antd';
import { Suspense } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { useRoles } from '../shared/auth';
import { managementTabs } from './tabs';
import { managementPaths } from './paths';

export default function Management() {
  const t = useTexts(managementTexts);
  const roles = useRoles();
  const loc = useLocation();
  const navigate = useNavigate();
  const tabs = managementTabs();
  const bare = loc.pathname.replace(/\/$/, '') === managementPaths.root;
  const active = tabs.find((tab) => loc.pathname.includes(managementPaths.tab(tab.route)))?.key;
  return (
    <div className="zevu-management">
      {bare ? null : (
        <Tabs
          className="zevu-management-tabs"
          activeKey={active}
          onChange={(key) => {
            const tab = tabs.find((x) => x.key === key);
            if (tab) navigate(managementPaths.tab(tab.route));
          }}
          items={tabs.map((tab) => ({
            key: tab.key,
            disabled: !roles.can(tab.permission),
            label: <span data-guide-id={tab.guide}>{t(tab.label)}</span>,
          }))}
        />
      )}
      <Suspense fallback={<Spin />}>
        <Outlet />
      </Suspense>
    </div>
  );
}
