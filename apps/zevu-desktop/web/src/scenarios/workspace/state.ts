// The workspace's own state: the tab store kept in local storage, and the
// list context (search text, selected node, expanded nodes) that lives with
// the page.
import { useSyncExternalStore } from 'react';
import { tabStore, type WorkspaceTab } from '../../shared/workspaceTabs';
import { ALL } from './tree';

export const tabs = tabStore('scenarios');

interface ListState {
  search: string;
  /** the highlighted node, default group of new scenarios (ALL: "Все") */
  selectedGroupId: number;
  expanded: ReadonlySet<string>;
}

let state: ListState = { search: '', selectedGroupId: ALL, expanded: new Set() };
const listeners = new Set<() => void>();

function set(patch: Partial<ListState>) {
  state = { ...state, ...patch };
  for (const l of listeners) l();
}

export const listState = {
  get: () => state,
  subscribe(cb: () => void) {
    listeners.add(cb);
    return () => listeners.delete(cb);
  },
  setSearch: (search: string) => set({ search }),
  select: (selectedGroupId: number) => set({ selectedGroupId }),
  toggle(key: string, open?: boolean) {
    const next = new Set(state.expanded);
    if (open ?? !next.has(key)) next.add(key);
    else next.delete(key);
    if (next.size !== state.expanded.size) set({ expanded: next });
  },
};

export function useListState<T>(pick: (s: ListState) => T): T {
  return useSyncExternalStore(listState.subscribe, () => pick(state), () => pick(state));
}

/** The scenario id of a tab. */
export const scenarioOf = (tab: WorkspaceTab | undefined) => (tab?.kind === 'scenario' ? tab.entityId : null);

/** Opens a scenario: its tab if open, else the preview tab, or a pinned tab (double click, a new scenario). */
export function openScenario(s: { id?: number; name?: string }, pinned = false): void {
  if (s.id === undefined) return;
  tabs.dispatch({
    type: 'open',
    pinned,
    tab: { id: crypto.randomUUID(), kind: 'scenario', title: s.name || String(s.id), requestId: null, entityId: s.id },
  });
}

/** The tabs of a scenario that is gone close; a renamed one's tabs take the new name. */
export function closeTabsOf(scenarioId: number): void {
  for (const t of tabs.get().tabs) if (scenarioOf(t) === scenarioId) tabs.dispatch({ type: 'close', id: t.id });
}

export function retitleTabsOf(scenarioId: number, title: string): void {
  for (const t of tabs.get().tabs) if (scenarioOf(t) === scenarioId && t.title !== title) tabs.dispatch({ type: 'update', id: t.id, patch: { title } });
}
