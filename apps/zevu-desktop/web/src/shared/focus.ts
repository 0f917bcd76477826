// Giving the focus back when a drawer, dialog or menu closes: to the control
// that opened it (a menu's trigger, as its entries are gone), or, when that
// control went too (its broker was deleted), to a fallback.
import { useLayoutEffect, useRef } from 'react';

/** Focuses `to` if it is still on the page, else what `fallback` finds. */
export function focusBack(to: HTMLElement | null | undefined, fallback?: () => HTMLElement | null | undefined): void {
  const target = to?.isConnected ? to : fallback?.();
  target?.focus({ preventScroll: true });
}

/**
 * For a drawer or dialog: remembers what had the focus when it opened (or
 * takes `opener`, for one opened from a menu entry) and focuses it again as
 * soon as it closes, even when it closes while still sliding in.
 */
export function useFocusReturn(open: boolean, opener?: HTMLElement | null, fallback?: () => HTMLElement | null | undefined): void {
  const from = useRef<HTMLElement | null>(null);
  const given = useRef(opener);
  given.current = opener;
  useLayoutEffect(() => {
    if (open) {
      from.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      return;
    }
    const back = given.current ?? from.current;
    from.current = null;
    if (!back) return;
    const id = requestAnimationFrame(() => focusBack(back, fallback));
    return () => cancelAnimationFrame(id);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
}
