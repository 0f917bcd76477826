// The global state store. Its one job today: the `loader` slice, which records
// the phase of every asynchronous store action under the action's name.
// Server reads are not kept here (they live in the query cache, under each
// area's keys); a screen that needs a store slice of its own (topic messages,
// consumer groups, template parameters) adds it to State when it is built.
import { useSyncExternalStore } from 'react';

export type Phase = 'initial' | 'pending' | 'fulfilled' | 'rejected';

export interface State {
  loader: Record<string, Phase>;
}

type Listener = () => void;

export function createStore(initial?: Partial<State>) {
  let state: State = { loader: {}, ...initial };
  const listeners = new Set<Listener>();
  const set = (next: State) => {
    state = next;
    for (const l of listeners) l();
  };
  return {
    getState: () => state,
    subscribe(l: Listener) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    /** Replaces one slice. */
    update<K extends keyof State>(slice: K, value: State[K]) {
      set({ ...state, [slice]: value });
    },
    /** The phase of an action ("initial" when never run). */
    phase(name: string): Phase {
      return state.loader[name] ?? 'initial';
    },
    /** Removes one loader entry. */
    resetPhase(name: string) {
      if (!(name in state.loader)) return;
      const { [name]: _, ...rest } = state.loader;
      set({ ...state, loader: rest });
    },
    /** Runs an asynchronous action, recording its phases under its name. */
    async run<T>(name: string, action: () => Promise<T>): Promise<T> {
      set({ ...state, loader: { ...state.loader, [name]: 'pending' } });
      try {
        const value = await action();
        set({ ...state, loader: { ...state.loader, [name]: 'fulfilled' } });
        return value;
      } catch (e) {
        set({ ...state, loader: { ...state.loader, [name]: 'rejected' } });
        throw e;
      }
    },
  };
}

export type Store = ReturnType<typeof createStore>;
export const store = createStore();

export function useStore<T>(select: (s: State) => T, s: Store = store): T {
  return useSyncExternalStore(s.subscribe, () => select(s.getState()));
}
