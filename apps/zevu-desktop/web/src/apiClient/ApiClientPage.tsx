// "/ui/api-client": the collections sidebar beside the workspace (the tab
// bar above the panel of the selected entity), in two resizable panes.
import { MenuUnfoldOutlined } from '@ant-design/icons';
import { Button, Empty, Tooltip } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { Group, Panel, Separator, useDefaultLayout, usePanelRef } from 'react-resizable-panels';
import { PageTitle } from '../shared/PageTitle';
import { useUnsavedChangesGuard } from '../shared/unsaved';
import { useTexts } from '../i18n';
import { hasUnsaved, useTabs } from '../shared/workspaceTabs';
import { DialogHost, dialogs } from './dialogs';
import { InfoPanel } from './InfoPanel';
import { MultiSendView } from './http/MultiSendView';
import { RequestPanel } from './panels';
import { Sidebar } from './Sidebar';
import { page, tabMemory, tabs, usePage } from './state';
import { TabBar } from './TabBar';
import { apiClientTexts } from './texts';
import { selectActive } from './workspace';
import './apiClient.css';
import { apiClientPaths } from './paths';

function layoutStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** Ctrl+S (Cmd+S, not with Alt or Shift) saves the active request tab; a draft asks for its collection. */
function useSaveShortcut() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== 's') return;
      const s = tabs.get();
      const tab = s.tabs.find((x) => x.id === s.activeTabId);
      if (!tab || tab.kind !== 'request') return;
      e.preventDefault();
      if (tab.isDraft) dialogs.open({ kind: 'addToCollection', tabId: tab.id });
      else if (tab.isDirty) window.dispatchEvent(new CustomEvent('zevu-api-save', { detail: tab.id }));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

function Workspace() {
  const t = useTexts(apiClientTexts);
  const state = useTabs(tabs);
  const selection = usePage((s) => s.selection);
  const tab = state.tabs.find((x) => x.id === state.activeTabId);
  let content;
  if (selection?.type === 'MULTIREQUEST') content = <MultiSendView />;
  else if (!selection || !tab) content = <Empty className="zevu-ws-nothing" description={<span style={{ whiteSpace: 'pre-line' }}>{t('nothingSelected')}</span>} />;
  else if (selection.type === 'COLLECTION' || selection.type === 'FOLDER') content = <InfoPanel key={`${selection.type}:${selection.id}`} selection={selection} />;
  else content = <RequestPanel tab={tab} selection={selection} />;
  return (
    <div className="zevu-ws">
      <TabBar />
      <div className="zevu-ws-content">{content}</div>
    </div>
  );
}

export default function ApiClientPage() {
  const t = useTexts(apiClientTexts);
  const layout = useDefaultLayout({ id: 'zevu-api-client', storage: layoutStorage() ?? undefined });
  const sidebar = usePanelRef();
  const [collapsed, setCollapsed] = useState(false);
  const state = useTabs(tabs);
  const version = usePage((s) => s.version);
  useSaveShortcut();

  // The restored tabs' active entity is selected once.
  const restored = useRef(false);
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    selectActive();
  }, []);

  // Dirty tabs and drafts with content: the shell asks before its window closes, the browser before leaving.
  void version;
  const unsaved = hasUnsaved(state, (tab) => tabMemory.draftHasContent(tab));
  useUnsavedChangesGuard(t('unsaved'), unsaved, undefined, (_from, to) => apiClientPaths.owns(to.pathname));

  useEffect(() => () => page.select(null), []);

  return (
    <div className="zevu-screen zevu-api-client" data-screen="api-client">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <Group orientation="horizontal" className="zevu-api-panes" defaultLayout={layout.defaultLayout} onLayoutChanged={layout.onLayoutChanged}>
        <Panel id="collections" panelRef={sidebar} defaultSize="20" minSize="20" maxSize="50" collapsible className="zevu-api-sidebar-pane" onResize={(size) => setCollapsed(size.asPercentage === 0)}>
          <Sidebar onCollapse={() => sidebar.current?.collapse()} />
        </Panel>
        <Separator className="zevu-pane-separator" />
        <Panel id="workspace" className="zevu-api-workspace-pane" data-guide-id="rest-request-panel">
          {collapsed && (
            <Tooltip title={t('sidebar.expand')}>
              <Button className="zevu-api-expand" aria-label={t('sidebar.expand')} icon={<MenuUnfoldOutlined />} onClick={() => sidebar.current?.expand()} />
            </Tooltip>
          )}
          <Workspace />
        </Panel>
      </Group>
      <DialogHost />
    </div>
  );
}
