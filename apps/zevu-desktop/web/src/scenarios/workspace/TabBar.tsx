// The tab bar of the open scenarios (the preview tab in italics, a dot on
// tabs with unsaved changes), reordered by dragging, closed by its button
// (asking first when there are unsaved changes), and "+" for a new scenario.
import { CloseOutlined, PlusOutlined } from '@ant-design/icons';
import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { horizontalListSortingStrategy, SortableContext, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Button, Tooltip } from 'antd';
import { useTexts } from '../../i18n';
import { useTabs, type WorkspaceTab } from '../../shared/workspaceTabs';
import { dialogs } from './dialogs';
import { listState, tabs } from './state';
import { listTexts } from './texts';

/** Closes a tab: at once without unsaved changes, else after the question. */
export function askClose(tab: WorkspaceTab, opener: HTMLElement | null) {
  if (tab.isDirty) dialogs.open({ kind: 'closeTab', tabId: tab.id }, opener);
  else tabs.dispatch({ type: 'close', id: tab.id });
}

function Tab({ tab, active }: { tab: WorkspaceTab; active: boolean }) {
  const t = useTexts(listTexts);
  const s = useSortable({ id: tab.id });
  return (
    <div
      ref={s.setNodeRef}
      style={{ transform: CSS.Translate.toString(s.transform), transition: s.transition }}
      className={`zevu-scn-tab${active ? ' zevu-scn-tab-active' : ''}${tab.isPreview ? ' zevu-scn-tab-preview' : ''}`}
      data-tab={tab.id}
      data-scenario={tab.entityId ?? undefined}
      data-title={tab.title}
      data-preview={tab.isPreview}
      data-dirty={tab.isDirty}
      {...s.listeners}
      role="listitem"
    >
      <button
        type="button"
        aria-current={active ? 'page' : undefined}
        className="zevu-scn-tab-title"
        title={tab.title}
        onClick={() => tabs.dispatch({ type: 'activate', id: tab.id })}
        onDoubleClick={() => tabs.dispatch({ type: 'pin', id: tab.id })}
        onAuxClick={(e) => {
          if (e.button === 1) askClose(tab, e.currentTarget);
        }}
      >
        <span className="zevu-scn-tab-text">{tab.title}</span>
        {tab.isDirty && <span className="zevu-scn-tab-dot" role="img" aria-label={t('tabs.unsaved')} />}
      </button>
      <button type="button" className="zevu-scn-tab-close" aria-label={t('tabs.close', { title: tab.title })} onClick={(e) => askClose(tab, e.currentTarget)}>
        <CloseOutlined />
      </button>
    </div>
  );
}

export function TabBar() {
  const t = useTexts(listTexts);
  const state = useTabs(tabs);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const from = state.tabs.findIndex((x) => x.id === e.active.id);
    const to = state.tabs.findIndex((x) => x.id === e.over?.id);
    tabs.dispatch({ type: 'move', from, to });
  };
  return (
    <div className="zevu-scn-tabbar">
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={state.tabs.map((x) => x.id)} strategy={horizontalListSortingStrategy}>
          <div className="zevu-scn-tabs" role="list" aria-label={t('tabs.bar')}>
            {state.tabs.map((tab) => (
              <Tab key={tab.id} tab={tab} active={tab.id === state.activeTabId} />
            ))}
          </div>
        </SortableContext>
      </DndContext>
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
    </div>
  );
}
