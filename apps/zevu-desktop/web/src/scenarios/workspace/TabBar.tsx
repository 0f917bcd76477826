// The tab bar of the open scenarios (the preview tab in italics, a dot on
// tabs with unsaved changes), reordered by dragging, closed by its button
// (asking first when there are unsaved changes), and "+" for a new scenario.
import { PlusOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import { useTexts } from '../../i18n';
import { WorkspaceTabBar } from '../../shared/WorkspaceTabBar';
import type { WorkspaceTab } from '../../shared/workspaceTabs';
import { dialogs } from './dialogs';
import { listState, tabs } from './state';
import { listTexts } from './texts';

/** Closes a tab: at once without unsaved changes, else after the question. */
export function askClose(tab: WorkspaceTab, opener: HTMLElement | null) {
  if (tab.isDirty) dialogs.open({ kind: 'closeTab', tabId: tab.id }, opener);
  else tabs.dispatch({ type: 'close', id: tab.id });
}

export function TabBar() {
  const t = useTexts(listTexts);
  return (
    <WorkspaceTabBar
      store={tabs}
      prefix="zevu-scn"
      texts={{ bar: t('tabs.bar'), unsaved: t('tabs.unsaved'), close: (title) => t('tabs.close', { title }) }}
      marked={(tab) => !!tab.isDirty}
      onActivate={(tab) => tabs.dispatch({ type: 'activate', id: tab.id })}
      onClose={askClose}
      data={(tab) => ({ 'data-scenario': tab.entityId === undefined || tab.entityId === null ? undefined : String(tab.entityId) })}
    >
      <Tooltip title={t('tabs.newScenario')}>
        <Button
          type="text"
          className="zevu-scn-new"
          data-guide-id="scenarios-create-button"
          aria-label={t('tabs.newScenario')}
          icon={<PlusOutlined />}
          onClick={(e) => dialogs.open({ kind: 'addScenario', groupId: listState.get().selectedGroupId }, e.currentTarget)}
        />
      </Tooltip>
    </WorkspaceTabBar>
  );
}
