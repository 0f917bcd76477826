// The workspace tab bar: one tab per open entity (the preview tab in
// italics, a dot on drafts and unsaved tabs), reordered by dragging,
// closed by its button (asking first for drafts and unsaved tabs), and
// "Новый запрос" with the five protocols.
import { PlusOutlined } from '@ant-design/icons';
import { Button, Dropdown, Tooltip } from 'antd';
import { useTexts } from '../i18n';
import { WorkspaceTabBar } from '../shared/WorkspaceTabBar';
import type { WorkspaceTab } from '../shared/workspaceTabs';
import { dialogs } from './dialogs';
import { PROTOCOL_ORDER, protocolOf } from './model';
import { Badge } from './Sidebar';
import { tabs } from './state';
import { apiClientTexts } from './texts';
import { activate, closeAsks, closeTab, newDraft } from './workspace';

function askClose(tab: WorkspaceTab, opener: HTMLElement | null) {
  if (closeAsks(tab)) dialogs.open({ kind: 'closeTab', tabId: tab.id, draft: tab.isDraft }, opener);
  else closeTab(tab.id);
}

export function TabBar() {
  const t = useTexts(apiClientTexts);
  return (
    <WorkspaceTabBar
      store={tabs}
      prefix="zevu-ws"
      texts={{ bar: t('tabs.bar'), unsaved: t('tabs.unsaved'), close: (title) => t('tabs.close', { title }) }}
      marked={(tab) => !!(tab.isDraft || tab.isDirty)}
      onActivate={(tab) => activate(tab.id)}
      onClose={askClose}
      badge={(tab) => (tab.kind === 'request' || tab.kind === 'response' ? <Badge protocol={protocolOf(tab.protocol)} method={tab.httpMethod} /> : null)}
    >
      <Dropdown trigger={['click']} menu={{ items: PROTOCOL_ORDER.map((p) => ({ key: p, label: t(`createRequest.${p}`) })), onClick: ({ key }) => newDraft(protocolOf(key)) }}>
        <Tooltip title={t('tabs.newRequest')}>
          <Button type="text" className="zevu-ws-new" aria-label={t('tabs.newRequest')} icon={<PlusOutlined />} />
        </Tooltip>
      </Dropdown>
    </WorkspaceTabBar>
  );
}
