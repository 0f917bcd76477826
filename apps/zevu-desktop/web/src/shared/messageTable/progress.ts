// The percentage the message tables show while a page fetches messages: one
// value shared by every table, set to 0 when a fetch starts and to 100 when
// it ends; while a table shows it, it rises by 1 every 100 ms and never
// beyond 99, so it measures time, not progress.
import { useEffect, useSyncExternalStore } from 'react';

let percent = 0;
const listeners = new Set<() => void>();

export const loadingPercent = {
  get: () => percent,
  set(value: number) {
    const next = Math.max(0, Math.min(100, Math.round(value)));
    if (next === percent) return;
    percent = next;
    for (const l of listeners) l();
  },
  subscribe(l: () => void) {
    listeners.add(l);
    return () => void listeners.delete(l);
  },
};

/** One step of the rise: +1, but never beyond 99 (100 only when a fetch ends). */
export const nextPercent = (p: number) => (p >= 99 ? p : p + 1);

/** The shared percentage, rising while `shown`. */
export function useLoadingPercent(shown: boolean): number {
  const value = useSyncExternalStore(loadingPercent.subscribe, loadingPercent.get);
  useEffect(() => {
    if (!shown) return;
    const timer = setInterval(() => loadingPercent.set(nextPercent(loadingPercent.get())), 100);
    return () => clearInterval(timer);
  }, [shown]);
  return value;
}
