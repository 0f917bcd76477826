// The page's theme as the frame marks it on <html data-theme>, followed live.
import { useSyncExternalStore } from 'react';

function read(): 'LIGHT' | 'DARK' {
  return typeof document !== 'undefined' && document.documentElement.dataset.theme === 'dark' ? 'DARK' : 'LIGHT';
}

function subscribe(cb: () => void) {
  if (typeof MutationObserver === 'undefined') return () => {};
  const o = new MutationObserver(cb);
  o.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  return () => o.disconnect();
}

export const usePageTheme = (given?: 'LIGHT' | 'DARK') => {
  const page = useSyncExternalStore(subscribe, read, () => 'LIGHT' as const);
  return given ?? page;
};

export const monacoTheme = (t: 'LIGHT' | 'DARK') => (t === 'DARK' ? 'zevu-dark' : 'zevu-light');
