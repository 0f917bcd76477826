// The page's three parameter lists (message, template and request
// parameters), each with its index counter, for as long as the page lives.
import { useSyncExternalStore } from 'react';
import { paramsForStore, valueForStore } from './dates';
import type { Param } from './kinds';

export type ListName = 'message' | 'template' | 'request';

export interface ParamList {
  list: Param[];
  /** 1 at start; adding raises it, deleting lowers it, setting makes it the length + 1 */
  index: number;
}

export type ParamLists = Record<ListName, ParamList>;

const fresh = (): ParamLists => ({ message: { list: [], index: 1 }, template: { list: [], index: 1 }, request: { list: [], index: 1 } });

// Message and request lists keep their date bounds as stored text; the
// template list as given.
const normalised = (name: ListName, p: Param): Param => (name !== 'template' && p.value ? { ...p, value: valueForStore(p.value) } : p);

export function createParamLists(initial?: Partial<ParamLists>) {
  let state: ParamLists = { ...fresh(), ...initial };
  const listeners = new Set<() => void>();
  const put = (name: ListName, next: ParamList) => {
    state = { ...state, [name]: next };
    for (const l of listeners) l();
  };
  return {
    get: () => state,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    add(name: ListName, p: Param) {
      const cur = state[name];
      put(name, { list: [...cur.list, normalised(name, p)], index: cur.index + 1 });
    },
    delete(name: ListName, key: string) {
      const cur = state[name];
      const list = cur.list.filter((p) => p.key !== key);
      if (list.length === cur.list.length) return;
      put(name, { list, index: Math.max(1, cur.index - 1) });
    },
    set(name: ListName, list: readonly Param[]) {
      const next = name === 'template' ? [...list] : paramsForStore(list);
      put(name, { list: next, index: next.length + 1 });
    },
    reset() {
      state = fresh();
      for (const l of listeners) l();
    },
  };
}

export type ParamListsStore = ReturnType<typeof createParamLists>;

/** The page's one store of the three lists. */
export const paramLists = createParamLists();

export function useParamList(name: ListName, store: ParamListsStore = paramLists): ParamList {
  return useSyncExternalStore(store.subscribe, () => store.get()[name]);
}
