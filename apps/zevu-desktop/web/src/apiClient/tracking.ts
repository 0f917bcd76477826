// Form tracking of a request panel (any protocol): 300 ms after the last
// change the form goes into the tab's memory, a stored request's tab is
// marked dirty (which also pins a preview tab), and a changed name becomes
// the tab's title; a form clean again clears the mark and the memory.
import { useEffect, useRef } from 'react';
import { page, tabMemory, tabs } from './state';

/** Deep equality of two JSON-like records. */
export function sameRecord(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== typeof b || a === null || b === null || typeof a !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a as object).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b as object).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => sameRecord((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

export function useFormTracking<F extends { name?: string }>(tabId: string, form: F | null, loaded: F | null, opts: { draft: boolean; setForm: (tabId: string, f: F | undefined) => void }) {
  const first = useRef(true);
  useEffect(() => {
    if (!form || !loaded) return;
    if (first.current) {
      first.current = false;
      return;
    }
    const clean = sameRecord(form, loaded);
    const timer = setTimeout(() => {
      const tab = tabs.get().tabs.find((t) => t.id === tabId);
      if (!tab) return;
      if (clean && !opts.draft) {
        opts.setForm(tabId, undefined);
        tabs.dispatch({ type: 'setDirty', id: tabId, dirty: false });
      } else {
        opts.setForm(tabId, form);
        if (!opts.draft) tabs.dispatch({ type: 'setDirty', id: tabId, dirty: true });
        else tabs.dispatch({ type: 'pin', id: tabId });
      }
      const name = (form.name ?? '').trim();
      if (name && name !== tab.title) tabs.dispatch({ type: 'update', id: tabId, patch: { title: name } });
      page.touch();
    }, 300);
    return () => clearTimeout(timer);
  }, [tabId, form, loaded]); // eslint-disable-line react-hooks/exhaustive-deps
}

export { tabMemory };
