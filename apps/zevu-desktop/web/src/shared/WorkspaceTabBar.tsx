// The tab bar of a workspace (the API client's requests, the open
// scenarios): one tab per open entity, the preview tab in italics, a dot on
// the tabs the area marks (unsaved, drafts), reordered by dragging, opened
// by a click, pinned by a double-click, closed by its button or the middle
// button, and the area's own "new" button after the tabs.
import { CloseOutlined } from '@ant-design/icons';
import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { horizontalListSortingStrategy, SortableContext, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import type { ReactNode } from 'react';
import { useTabs, type TabStore, type WorkspaceTab } from './workspaceTabs';
import './workspaceTabBar.css';

export interface WorkspaceTabBarProps {
  store: TabStore;
  /** the area's class prefix of the bar and its tabs ("zevu-ws": "zevu-ws-tabbar", "zevu-ws-tab" …) */
  prefix: string;
  texts: {
    /** the list's accessible name */
    bar: string;
    /** the dot's accessible name */
    unsaved: string;
    /** the close button's accessible name of a tab */
    close: (title: string) => string;
  };
  /** whether a tab carries the dot */
  marked: (tab: WorkspaceTab) => boolean;
  onActivate: (tab: WorkspaceTab) => void;
  /** closes a tab (asking first where the area does); `opener` gets the focus back */
  onClose: (tab: WorkspaceTab, opener: HTMLElement | null) => void;
  /** what stands before a tab's title (the request's protocol) */
  badge?: (tab: WorkspaceTab) => ReactNode;
  /** the area's own data-* members of a tab */
  data?: (tab: WorkspaceTab) => Record<`data-${string}`, string | undefined>;
  /** after the tabs: the area's "new" button */
  children?: ReactNode;
}

function Tab({ tab, active, bar }: { tab: WorkspaceTab; active: boolean; bar: WorkspaceTabBarProps }) {
  const s = useSortable({ id: tab.id });
  const p = bar.prefix;
  const marked = bar.marked(tab);
  return (
    <div
      ref={s.setNodeRef}
      style={{ transform: CSS.Translate.toString(s.transform), transition: s.transition }}
      className={`zevu-tabbar-tab ${p}-tab${active ? ` zevu-tabbar-tab-active ${p}-tab-active` : ''}${tab.isPreview ? ` zevu-tabbar-tab-preview ${p}-tab-preview` : ''}`}
      data-tab={tab.id}
      {...bar.data?.(tab)}
      data-title={tab.title}
      data-preview={tab.isPreview}
      data-dirty={marked}
      {...s.listeners}
      role="listitem"
    >
      <button
        type="button"
        aria-current={active ? 'page' : undefined}
        className={`zevu-tabbar-title ${p}-tab-title`}
        title={tab.title}
        onClick={() => bar.onActivate(tab)}
        onDoubleClick={() => bar.store.dispatch({ type: 'pin', id: tab.id })}
        onAuxClick={(e) => {
          if (e.button === 1) bar.onClose(tab, e.currentTarget);
        }}
      >
        {bar.badge?.(tab)}
        <span className={`zevu-tabbar-text ${p}-tab-text`}>{tab.title}</span>
        {marked && <span className={`zevu-tabbar-dot ${p}-tab-dot`} role="img" aria-label={bar.texts.unsaved} />}
      </button>
      <button type="button" className={`zevu-tabbar-close ${p}-tab-close`} aria-label={bar.texts.close(tab.title)} onClick={(e) => bar.onClose(tab, e.currentTarget)}>
        <CloseOutlined />
      </button>
    </div>
  );
}

export function WorkspaceTabBar(props: WorkspaceTabBarProps) {
  const state = useTabs(props.store);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const from = state.tabs.findIndex((x) => x.id === e.active.id);
    const to = state.tabs.findIndex((x) => x.id === e.over?.id);
    props.store.dispatch({ type: 'move', from, to });
  };
  return (
    <div className={`zevu-tabbar ${props.prefix}-tabbar`}>
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={state.tabs.map((x) => x.id)} strategy={horizontalListSortingStrategy}>
          <div className={`zevu-tabbar-tabs ${props.prefix}-tabs`} role="list" aria-label={props.texts.bar}>
            {state.tabs.map((tab) => (
              <Tab key={tab.id} tab={tab} active={tab.id === state.activeTabId} bar={props} />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      {props.children}
    </div>
  );
}
