// The workspace tab store of a section with tabs over its entities (the API
// client's requests, collections, folders and responses; the scenario
// editor's scenarios): one reducer, one store per section kept in the page's
// local storage under "zevu-workspace-tabs:<section>", and a hook.
import { useSyncExternalStore } from 'react';

export type TabKind = 'request' | 'collection' | 'folder' | 'response' | 'scenario';

export interface WorkspaceTab {
  id: string;
  kind: TabKind;
  title: string;
  /** the stored request's id; a draft's negative id; null for other kinds */
  requestId: number | null;
  /** the collection, folder, response or scenario id */
  entityId: number | null;
  protocol?: string;
  httpMethod?: string;
  parentCollectionId?: number | null;
  parentFolderId?: number | null;
  parentRequestId?: number | null;
  isDraft: boolean;
  isPreview: boolean;
  /** unsaved edits; never stored */
  isDirty: boolean;
}

export interface TabState {
  tabs: WorkspaceTab[];
  activeTabId: string | null;
  dedupeKeyByTabId: Record<string, string>;
}

export const emptyTabs: TabState = { tabs: [], activeTabId: null, dedupeKeyByTabId: {} };

/** "request:7", "collection:3", "request:-2" for a draft. */
export function dedupeKey(tab: Pick<WorkspaceTab, 'kind' | 'requestId' | 'entityId'>): string {
  const id = tab.kind === 'request' ? tab.requestId : tab.entityId;
  return `${tab.kind}:${id}`;
}

export type TabAction =
  /** Opens an entity: activates its tab, else reuses the preview tab, else appends (pinned: never as preview). */
  | { type: 'open'; tab: Omit<WorkspaceTab, 'isPreview' | 'isDirty' | 'isDraft'> & { isDraft?: boolean }; pinned?: boolean }
  | { type: 'activate'; id: string }
  | { type: 'pin'; id: string }
  | { type: 'close'; id: string }
  | { type: 'setDirty'; id: string; dirty: boolean }
  | { type: 'update'; id: string; patch: Partial<Omit<WorkspaceTab, 'id'>> }
  | { type: 'move'; from: number; to: number }
  | { type: 'reset'; state: TabState };

function indexOfKey(state: TabState, key: string): number {
  return state.tabs.findIndex((t) => state.dedupeKeyByTabId[t.id] === key);
}

export function tabsReducer(state: TabState, action: TabAction): TabState {
  switch (action.type) {
    case 'open': {
      const key = dedupeKey(action.tab);
      const at = indexOfKey(state, key);
      if (at >= 0) {
        const tab = state.tabs[at];
        const tabs = action.pinned && tab.isPreview ? state.tabs.map((t, i) => (i === at ? { ...t, isPreview: false } : t)) : state.tabs;
        return { ...state, tabs, activeTabId: tab.id };
      }
      const preview = action.pinned ? -1 : state.tabs.findIndex((t) => t.isPreview);
      const fresh: WorkspaceTab = { ...action.tab, isDraft: action.tab.isDraft ?? false, isPreview: !action.pinned, isDirty: false };
      if (preview >= 0) {
        // The preview tab shows the new entity in its place, under its own id.
        const old = state.tabs[preview];
        const tab = { ...fresh, id: old.id };
        const tabs = state.tabs.map((t, i) => (i === preview ? tab : t));
        return { tabs, activeTabId: tab.id, dedupeKeyByTabId: { ...state.dedupeKeyByTabId, [tab.id]: key } };
      }
      return { tabs: [...state.tabs, fresh], activeTabId: fresh.id, dedupeKeyByTabId: { ...state.dedupeKeyByTabId, [fresh.id]: key } };
    }
    case 'activate':
      return state.tabs.some((t) => t.id === action.id) ? { ...state, activeTabId: action.id } : state;
    case 'pin':
      return { ...state, tabs: state.tabs.map((t) => (t.id === action.id && t.isPreview ? { ...t, isPreview: false } : t)) };
    case 'setDirty':
      return {
        ...state,
        tabs: state.tabs.map((t) => (t.id === action.id && t.isDirty !== action.dirty ? { ...t, isDirty: action.dirty, isPreview: action.dirty ? false : t.isPreview } : t)),
      };
    case 'update': {
      const tabs = state.tabs.map((t) => (t.id === action.id ? { ...t, ...action.patch } : t));
      const tab = tabs.find((t) => t.id === action.id);
      if (!tab) return state;
      return { ...state, tabs, dedupeKeyByTabId: { ...state.dedupeKeyByTabId, [tab.id]: dedupeKey(tab) } };
    }
    case 'close': {
      const at = state.tabs.findIndex((t) => t.id === action.id);
      if (at < 0) return state;
      const tabs = state.tabs.filter((_, i) => i !== at);
      const { [action.id]: _gone, ...keys } = state.dedupeKeyByTabId;
      let active = state.activeTabId;
      // The closed active tab gives way to the one now in its place, else the one before it.
      if (active === action.id) active = (tabs[at] ?? tabs[at - 1] ?? tabs[0])?.id ?? null;
      return { tabs, activeTabId: active, dedupeKeyByTabId: keys };
    }
    case 'move': {
      const { from, to } = action;
      if (from === to || from < 0 || to < 0 || from >= state.tabs.length || to >= state.tabs.length) return state;
      const tabs = [...state.tabs];
      const [t] = tabs.splice(from, 1);
      tabs.splice(to, 0, t);
      return { ...state, tabs };
    }
    case 'reset':
      return action.state;
  }
}

// ---- persistence ------------------------------------------------------------

const VERSION = 1;

export const storageKey = (section: string) => `zevu-workspace-tabs:${section}`;

/** What is kept: the tabs without their dirty marks, the active tab and the keys. */
export function persistable(state: TabState): string {
  return JSON.stringify({
    version: VERSION,
    state: { tabs: state.tabs.map(({ isDirty: _d, ...t }) => t), activeTabId: state.activeTabId, dedupeKeyByTabId: state.dedupeKeyByTabId },
  });
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const KINDS: readonly TabKind[] = ['request', 'collection', 'folder', 'response', 'scenario'];

function tabOf(v: unknown): WorkspaceTab | null {
  if (!isObj(v) || typeof v.id !== 'string' || typeof v.kind !== 'string') return null;
  const kind = KINDS.find((k) => k === v.kind);
  if (!kind) return null;
  return {
    id: v.id,
    kind,
    title: typeof v.title === 'string' ? v.title : '',
    requestId: num(v.requestId),
    entityId: num(v.entityId),
    protocol: typeof v.protocol === 'string' ? v.protocol : undefined,
    httpMethod: typeof v.httpMethod === 'string' ? v.httpMethod : undefined,
    parentCollectionId: num(v.parentCollectionId),
    parentFolderId: num(v.parentFolderId),
    parentRequestId: num(v.parentRequestId),
    isDraft: v.isDraft === true,
    isPreview: v.isPreview === true,
    isDirty: false,
  };
}

/** The stored state, or the empty one when nothing (or something unreadable, or of another version) is stored. */
export function restore(text: string | null): TabState {
  if (!text) return emptyTabs;
  try {
    const v: unknown = JSON.parse(text);
    if (!isObj(v) || v.version !== VERSION || !isObj(v.state)) return emptyTabs;
    const s = v.state;
    const tabs = Array.isArray(s.tabs) ? s.tabs.map(tabOf).filter((t): t is WorkspaceTab => t !== null) : [];
    const keys: Record<string, string> = {};
    for (const t of tabs) keys[t.id] = dedupeKey(t);
    const wanted = s.activeTabId;
    const active = typeof wanted === 'string' && tabs.some((t) => t.id === wanted) ? wanted : (tabs[0]?.id ?? null);
    return { tabs, activeTabId: active, dedupeKeyByTabId: keys };
  } catch {
    return emptyTabs;
  }
}

/** The lowest draft id in the tabs, so a new draft counts on below it. */
export function lowestDraftId(state: TabState): number {
  return Math.min(0, ...state.tabs.filter((t) => t.isDraft && t.requestId !== null).map((t) => t.requestId ?? 0));
}

// ---- one store per section ----------------------------------------------------

export interface TabStore {
  get(): TabState;
  dispatch(action: TabAction): void;
  subscribe(cb: () => void): () => void;
  /** The next draft id: -1, -2, … (below any restored draft). */
  nextDraftId(): number;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const stores = new Map<string, TabStore>();

export function tabStore(section: string): TabStore {
  const known = stores.get(section);
  if (known) return known;
  let state = restore(storage()?.getItem(storageKey(section)) ?? null);
  let draft = lowestDraftId(state);
  const listeners = new Set<() => void>();
  const store: TabStore = {
    get: () => state,
    dispatch(action) {
      const next = tabsReducer(state, action);
      if (next === state) return;
      state = next;
      try {
        storage()?.setItem(storageKey(section), persistable(state));
      } catch {
        // a full or refused storage keeps the tabs for this page only
      }
      for (const l of listeners) l();
    },
    subscribe(cb) {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    nextDraftId: () => --draft,
  };
  stores.set(section, store);
  return store;
}

export function useTabs(store: TabStore): TabState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** True while any tab has unsaved edits or is a draft with content. */
export function hasUnsaved(state: TabState, draftHasContent: (tab: WorkspaceTab) => boolean): boolean {
  return state.tabs.some((t) => t.isDirty || (t.isDraft && draftHasContent(t)));
}
