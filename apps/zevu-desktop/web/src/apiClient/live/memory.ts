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
  // How the waiting round is called off: a frame, or (without frames) a timer.
  let waiting: (() => void) | null = null;
  const run = () => {
    waiting = null;
    const items = pending;
    pending = [];
    if (items.length) deliver(items);
  };
  return {
    push(item: T) {
      pending.push(item);
      if (waiting !== null) return;
      if (typeof requestAnimationFrame === 'function') {
        const frame = requestAnimationFrame(run);
        waiting = () => cancelAnimationFrame(frame);
      } else {
        const timer = setTimeout(run, 16);
        waiting = () => clearTimeout(timer);
      }
    },
    cancel() {
      waiting?.();
      waiting = null;
      pending = [];
    },
  };
}
