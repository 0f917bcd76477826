// The workspace tab bar: one tab per open entity (the preview tab in
// italics, a dot on drafts and unsaved tabs), reordered by dragging,
// closed by its button (asking first for drafts and unsaved tabs), and
// "Новый запрос" with the five protocols.
import { CloseOutlined, PlusOutlined } from '@ant-design/icons';
import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { horizontalListSortingStrategy, SortableContext, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Button, Dropdown, Tooltip } from 'antd';
import { useTexts } from '../i18n';
import { useTabs, type WorkspaceTab } from '../shared/workspaceTabs';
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

function Tab({ tab, active }: { tab: WorkspaceTab; active: boolean }) {
  const t = useTexts(apiClientTexts);
  const s = useSortable({ id: tab.id });
  const marked = tab.isDraft || tab.isDirty;
  return (
    <div
      ref={s.setNodeRef}
      style={{ transform: CSS.Translate.toString(s.transform), transition: s.transition }}
      className={`zevu-ws-tab${active ? ' zevu-ws-tab-active' : ''}${tab.isPreview ? ' zevu-ws-tab-preview' : ''}`}
      data-tab={tab.id}
      data-title={tab.title}
      data-preview={tab.isPreview}
      data-dirty={marked}
      {...s.listeners}
      role="listitem"
    >
      <button
        type="button"
        aria-current={active ? 'page' : undefined}
        className="zevu-ws-tab-title"
        title={tab.title}
        onClick={() => activate(tab.id)}
        onDoubleClick={() => tabs.dispatch({ type: 'pin', id: tab.id })}
        onAuxClick={(e) => {
          if (e.button === 1) askClose(tab, e.currentTarget);
        }}
      >
        {tab.kind === 'request' || tab.kind === 'response' ? <Badge protocol={protocolOf(tab.protocol)} method={tab.httpMethod} /> : null}
        <span className="zevu-ws-tab-text">{tab.title}</span>
        {marked && <span className="zevu-ws-tab-dot" role="img" aria-label={t('tabs.unsaved')} />}
      </button>
      <button type="button" className="zevu-ws-tab-close" aria-label={t('tabs.close', { title: tab.title })} onClick={(e) => askClose(tab, e.currentTarget)}>
        <CloseOutlined />
      </button>
    </div>
  );
}

export function TabBar() {
  const t = useTexts(apiClientTexts);
  const state = useTabs(tabs);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const from = state.tabs.findIndex((x) => x.id === e.active.id);
    const to = state.tabs.findIndex((x) => x.id === e.over?.id);
    tabs.dispatch({ type: 'move', from, to });
  };
  return (
    <div className="zevu-ws-tabbar">
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={state.tabs.map((x) => x.id)} strategy={horizontalListSortingStrategy}>
          <div className="zevu-ws-tabs" role="list" aria-label={t('tabs.bar')}>
            {state.tabs.map((tab) => (
              <Tab key={tab.id} tab={tab} active={tab.id === state.activeTabId} />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      <Dropdown trigger={['click']} menu={{ items: PROTOCOL_ORDER.map((p) => ({ key: p, label: t(`createRequest.${p}`) })), onClick: ({ key }) => newDraft(protocolOf(key)) }}>
        <Tooltip title={t('tabs.newRequest')}>
          <Button type="text" className="zevu-ws-new" aria-label={t('tabs.newRequest')} icon={<PlusOutlined />} />
        </Tooltip>
      </Dropdown>
    </div>
  );
}
