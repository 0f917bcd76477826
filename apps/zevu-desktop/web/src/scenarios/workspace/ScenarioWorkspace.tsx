// "/ui/scenarios/list": the side panel with the tree beside the tab bar and
// the open scenarios, in two resizable panes (the panel's size kept by the
// page as "Scenarios list panel").
import { MenuUnfoldOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import { useState } from 'react';
import { Group, Panel, Separator, useDefaultLayout, usePanelRef } from 'react-resizable-panels';
import { PageTitle } from '../../shared/PageTitle';
import { useUnsavedChangesGuard } from '../../shared/unsaved';
import { useTexts } from '../../i18n';
import { hasUnsaved, useTabs } from '../../shared/workspaceTabs';
import { Content } from './Content';
import { DialogHost } from './dialogs';
import { Sidebar } from './Sidebar';
import { tabs } from './state';
import { TabBar } from './TabBar';
import { listTexts } from './texts';
import './workspace.css';
import { scenariosPaths } from '../paths';

function layoutStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export default function ScenarioWorkspace() {
  const t = useTexts(listTexts);
  const layout = useDefaultLayout({ id: 'Scenarios list panel', storage: layoutStorage() ?? undefined });
  const panel = usePanelRef();
  const [collapsed, setCollapsed] = useState(false);
  const state = useTabs(tabs);
  useUnsavedChangesGuard(t('tabs.closeText'), hasUnsaved(state, () => false), undefined, (_from, to) => to.pathname === scenariosPaths.list);
  return (
    <div className="zevu-screen zevu-scn-workspace" data-screen="scenario-list">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <Group orientation="horizontal" className="zevu-scn-panes" defaultLayout={layout.defaultLayout} onLayoutChanged={layout.onLayoutChanged}>
        <Panel id="scenarios-list" panelRef={panel} defaultSize="22" minSize="18" maxSize="45" collapsible className="zevu-scn-side-pane" onResize={(size) => setCollapsed(size.asPercentage === 0)}>
          <Sidebar onCollapse={() => panel.current?.collapse()} />
        </Panel>
        <Separator className="zevu-scn-separator" aria-label={t('sidebar.resize')} />
        <Panel id="scenarios-workspace" className="zevu-scn-main-pane">
          {collapsed && (
            <Tooltip title={t('sidebar.expandPanel')}>
              <Button className="zevu-scn-expand" aria-label={t('sidebar.expandPanel')} icon={<MenuUnfoldOutlined />} onClick={() => panel.current?.expand()} />
            </Tooltip>
          )}
          <div className="zevu-scn-ws">
            <TabBar />
            <div className="zevu-scn-content">
              <Content />
            </div>
          </div>
        </Panel>
      </Group>
      <DialogHost />
    </div>
  );
}
