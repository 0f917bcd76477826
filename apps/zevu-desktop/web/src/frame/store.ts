// The global state store: one record of slices. The `loader` slice records
// the phase of every asynchronous action under its name; the other three
// slices belong to the screens that use them.
import { useSyncExternalStore } from 'react';

export type Phase = 'initial' | 'pending' | 'fulfilled' | 'rejected';

export interface State {
  loader: Record<string, Phase>;
  topicMessages: Record<string, unknown>;
  consumerGroups: Record<string, unknown>;
  templateParamsSlice: Record<string, unknown>;
}

type Listener = () => void;

export function createStore(initial?: Partial<State>) {
  let state: State = { loader: {}, topicMessages: {}, consumerGroups: {}, templateParamsSlice: {}, ...initial };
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
