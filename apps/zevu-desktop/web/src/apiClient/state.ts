// The API client page's own state: the tab store kept in local storage, the
// selection, the expanded rows, the send mode, and what each tab remembers
// while the page lives (its form, the state last loaded, its last response).
import { useSyncExternalStore } from 'react';
import { tabStore, type WorkspaceTab } from '../shared/workspaceTabs';
import { isProtocol, type HttpForm, type Protocol } from './model';
import type { HttpResponse } from './http/response';

export const tabs = tabStore('api-client');

export type EntityType = 'REQUEST' | 'FOLDER' | 'RESPONSE' | 'COLLECTION' | 'MULTIREQUEST';

export interface Selection {
  id: number;
  type: EntityType;
  protocol: Protocol;
  collectionId: number | null;
  parentFolderId: number | null;
  /** a saved response's request */
  parentRequestId: number | null;
  title: string;
  /** a draft's tab */
  tabId?: string;
}

export interface MultiResult {
  tabId: string;
  delay: string;
  results: HttpResponse[];
  request: HttpForm;
}

interface PageState {
  selection: Selection | null;
  showInternal: boolean;
  expanded: ReadonlySet<string>;
  local: boolean;
  multi: MultiResult | null;
  /** the tab's last response, by tab id (a new object on change, for the views) */
  responses: Readonly<Record<string, HttpResponse | undefined>>;
  /** counts changes of the tabs' memories (a draft's content decides whether leaving asks) */
  version: number;
}

let state: PageState = { selection: null, showInternal: false, expanded: new Set(), local: false, multi: null, responses: {}, version: 0 };
const listeners = new Set<() => void>();

function set(patch: Partial<PageState>) {
  state = { ...state, ...patch };
  for (const l of listeners) l();
}

export const page = {
  get: () => state,
  subscribe(cb: () => void) {
    listeners.add(cb);
    return () => listeners.delete(cb);
  },
  select: (selection: Selection | null) => set({ selection, multi: selection?.type === 'MULTIREQUEST' ? state.multi : null }),
  setShowInternal: (showInternal: boolean) => set({ showInternal }),
  toggle(key: string, open?: boolean) {
    const next = new Set(state.expanded);
    if (open ?? !next.has(key)) next.add(key);
    else next.delete(key);
    set({ expanded: next });
  },
  setLocal: (local: boolean) => set({ local }),
  touch: () => set({ version: state.version + 1 }),
  setMulti: (multi: MultiResult | null) => set({ multi }),
  setResponse(tabId: string, r: HttpResponse | undefined) {
    set({ responses: { ...state.responses, [tabId]: r } });
  },
};

export function usePage<T>(pick: (s: PageState) => T): T {
  return useSyncExternalStore(page.subscribe, () => pick(state), () => pick(state));
}

// ---- per-tab memory (deep copies; gone on reload) ----------------------------------

interface Memory {
  form?: HttpForm;
  loaded?: HttpForm;
}

const memory = new Map<string, Memory>();

export const tabMemory = {
  get: (tabId: string): Memory => {
    const m = memory.get(tabId);
    return m ? { form: m.form && structuredClone(m.form), loaded: m.loaded && structuredClone(m.loaded) } : {};
  },
  setForm(tabId: string, form: HttpForm | undefined) {
    memory.set(tabId, { ...memory.get(tabId), form: form && structuredClone(form) });
  },
  setLoaded(tabId: string, loaded: HttpForm) {
    memory.set(tabId, { ...memory.get(tabId), loaded: structuredClone(loaded) });
  },
  forget(tabId: string) {
    memory.delete(tabId);
    if (state.responses[tabId]) {
      const { [tabId]: _gone, ...rest } = state.responses;
      set({ responses: rest });
    }
  },
  /** A draft counts as unsaved once its form holds anything of its own. */
  draftHasContent(tab: WorkspaceTab): boolean {
    const f = memory.get(tab.id)?.form;
    if (!f) return false;
    return !!(f.url || f.httpParams?.length || f.headers?.length || f.body?.type !== 'NONE' || f.authorization?.type !== 'NO_AUTH' || f.scripts?.pre?.scriptContent || f.scripts?.post?.scriptContent);
  },
};

/** The selection a tab stands for. */
export function selectionOfTab(tab: WorkspaceTab): Selection | null {
  const protocol = isProtocol(tab.protocol) ? tab.protocol : 'HTTP';
  const base = { protocol, collectionId: tab.parentCollectionId ?? null, parentFolderId: tab.parentFolderId ?? null, parentRequestId: tab.parentRequestId ?? null, title: tab.title };
  switch (tab.kind) {
    case 'request':
      return tab.requestId === null ? null : { ...base, id: tab.requestId, type: 'REQUEST', tabId: tab.id };
    case 'response':
      return tab.entityId === null ? null : { ...base, id: tab.entityId, type: 'RESPONSE', tabId: tab.id };
    case 'collection':
      return tab.entityId === null ? null : { ...base, id: tab.entityId, type: 'COLLECTION', tabId: tab.id };
    case 'folder':
      return tab.entityId === null ? null : { ...base, id: tab.entityId, type: 'FOLDER', tabId: tab.id };
    default:
      return null;
  }
}
