// Opening, closing and creating tabs, and the selection that follows them.
import type { TabKind, WorkspaceTab } from '../shared/workspaceTabs';
import { PROTOCOLS, type Protocol } from './model';
import { page, selectionOfTab, tabMemory, tabs } from './state';

export interface OpenTarget {
  kind: Exclude<TabKind, 'scenario'>;
  id: number;
  title: string;
  collectionId: number | null;
  parentFolderId?: number | null;
  parentRequestId?: number | null;
  protocol?: Protocol;
  method?: string;
}

/** Opens an entity from the tree: its tab if open, else the preview tab (or a pinned tab on a double click). */
export function openEntity(target: OpenTarget, pinned = false): void {
  tabs.dispatch({
    type: 'open',
    pinned,
    tab: {
      id: crypto.randomUUID(),
      kind: target.kind,
      title: target.title,
      requestId: target.kind === 'request' ? target.id : null,
      entityId: target.kind === 'request' ? null : target.id,
      protocol: target.protocol,
      httpMethod: target.method,
      parentCollectionId: target.collectionId,
      parentFolderId: target.parentFolderId ?? null,
      parentRequestId: target.parentRequestId ?? null,
    },
  });
  selectActive();
}

/** The selection follows the active tab (none clears it). */
export function selectActive(): void {
  const s = tabs.get();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  page.select(tab ? selectionOfTab(tab) : null);
}

export function activate(id: string): void {
  tabs.dispatch({ type: 'activate', id });
  selectActive();
}

/** A new draft of the protocol, in a tab of its own (never the preview). */
export function newDraft(protocol: Protocol): WorkspaceTab {
  const id = tabs.nextDraftId();
  const tabId = crypto.randomUUID();
  tabs.dispatch({
    type: 'open',
    pinned: true,
    tab: { id: tabId, kind: 'request', title: PROTOCOLS[protocol].defaultName, requestId: id, entityId: null, protocol, isDraft: true, parentCollectionId: null },
  });
  selectActive();
  return tabs.get().tabs.find((t) => t.id === tabId) as WorkspaceTab;
}

/** Closes a tab without asking: its memories go with it. */
export function closeTab(id: string): void {
  tabs.dispatch({ type: 'close', id });
  tabMemory.forget(id);
  selectActive();
}

/** Whether closing asks first: a draft, or a tab with unsaved edits. */
export const closeAsks = (tab: WorkspaceTab) => tab.isDraft || tab.isDirty;

/** Tabs whose entity is gone (a deleted request or response) close. */
export function closeTabsOf(kind: TabKind, id: number): void {
  for (const t of tabs.get().tabs) {
    if (t.kind === kind && (kind === 'request' ? t.requestId : t.entityId) === id) closeTab(t.id);
  }
}
