// The content area: one embedded editor per open tab, only the active one
// shown, each reporting its unsaved state to its tab; a text when no tab is open.
import { Empty, Spin } from 'antd';
import { memo, Suspense, useCallback } from 'react';
import { useTexts } from '../../i18n';
import { useTabs } from '../../shared/workspaceTabs';
import { ScenarioEditor } from './editorTab';
import { tabs } from './state';
import { listTexts } from './texts';

const TabBody = memo(function TabBody({ tabId, scenarioId, active }: { tabId: string; scenarioId: number; active: boolean }) {
  const onDirtyChange = useCallback((dirty: boolean) => tabs.dispatch({ type: 'setDirty', id: tabId, dirty }), [tabId]);
  const onCloseTab = useCallback(() => tabs.dispatch({ type: 'close', id: tabId }), [tabId]);
  return (
    <div className="zevu-scn-tab-body" hidden={!active} data-tab-body={tabId}>
      <Suspense fallback={<Spin className="zevu-scn-editor-loading" />}>
        <ScenarioEditor scenarioId={String(scenarioId)} embedded onDirtyChange={onDirtyChange} onCloseTab={onCloseTab} />
      </Suspense>
    </div>
  );
});

export function Content() {
  const t = useTexts(listTexts);
  const state = useTabs(tabs);
  const open = state.tabs.filter((x) => x.kind === 'scenario' && x.entityId !== null);
  if (!open.length) return <Empty className="zevu-scn-nothing" description={<span style={{ whiteSpace: 'pre-line' }}>{t('tabs.nothing')}</span>} />;
  return (
    <>
      {open.map((tab) => (
        <TabBody key={`${tab.id}:${tab.entityId}`} tabId={tab.id} scenarioId={tab.entityId ?? 0} active={tab.id === state.activeTabId} />
      ))}
    </>
  );
}
