// What a live panel keeps per workspace tab: the form being edited, the
// state last loaded, and the session's log (shown again when the tab is
// activated). Lost on reload.
import { emptyLog, type SessionLog } from './log';

interface Memory<F> {
  form?: F;
  loaded?: F;
  log?: SessionLog;
}

const memory = new Map<string, Memory<unknown>>();

export const liveMemory = {
  get<F>(tabId: string): Memory<F> {
    return (memory.get(tabId) ?? {}) as Memory<F>;
  },
  setForm<F>(tabId: string, form: F | undefined) {
    memory.set(tabId, { ...memory.get(tabId), form: form && structuredClone(form) });
  },
  setLoaded<F>(tabId: string, loaded: F) {
    memory.set(tabId, { ...memory.get(tabId), loaded: structuredClone(loaded) });
  },
  setLog(tabId: string, log: SessionLog) {
    memory.set(tabId, { ...memory.get(tabId), log });
  },
  log(tabId: string): SessionLog {
    return memory.get(tabId)?.log ?? emptyLog();
  },
};

/** Hands entries over at most once per animation frame, so a burst costs one render. */
export function frameBatcher<T>(deliver: (items: T[]) => void): { push(item: T): void; cancel(): void } {
  let pending: T[] = [];
  let handle: number | null = null;
  const run = () => {
    handle = null;
    const items = pending;
    pending = [];
    if (items.length) deliver(items);
  };
  return {
    push(item: T) {
      pending.push(item);
      if (handle === null) handle = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number);
    },
    cancel() {
      if (handle !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(handle);
      handle = null;
      pending = [];
    },
  };
}
