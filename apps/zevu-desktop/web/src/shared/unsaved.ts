// The unsaved-changes guard for editors with unsaved input.
import { useEffect, useRef } from 'react';
import { useBlocker, type Location } from 'react-router';
import { textOf } from '../i18n';
import { sharedTexts } from './texts';

import { isInsideShell } from '../api/where';
import { confirmDialog } from './confirm';
import { setUnsavedChanges } from '../shell/commands';

const t = textOf(sharedTexts);

/** A navigation passes the guard when it keeps the path and changes only the query or the "#" part. */
export function navigationPasses(current: Pick<Location, 'pathname' | 'search' | 'hash'>, next: Pick<Location, 'pathname' | 'search' | 'hash'>): boolean {
  return current.pathname === next.pathname && (current.search !== next.search || current.hash !== next.hash);
}

/**
 * Asks before a navigation leaves unsaved input (the shell before its window
 * closes, the browser before the page goes); `stays` names further
 * navigations that keep the input (a page's own sub-routes).
 */
export function useUnsavedChangesGuard(
  message: string,
  active: boolean,
  confirm: typeof confirmDialog = confirmDialog,
  stays?: (current: Pick<Location, 'pathname'>, next: Pick<Location, 'pathname'>) => boolean,
): void {
  const released = useRef(false);
  useEffect(() => {
    if (active) released.current = false;
  }, [active]);

  const blocker = useBlocker(
    ({ currentLocation, nextLocation }) => active && !released.current && !navigationPasses(currentLocation, nextLocation) && !stays?.(currentLocation, nextLocation),
  );

  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    confirm({
      message,
      onConfirm: () => {
        released.current = true;
        if (isInsideShell()) setUnsavedChanges(false).catch((e) => console.error(t('unsaved.clearFailed'), e));
        blocker.proceed?.();
      },
      onCancel: () => blocker.reset?.(),
    });
  }, [blocker, message, confirm]);

  // Inside the shell the shell asks before its window closes.
  useEffect(() => {
    if (!active || !isInsideShell()) return;
    setUnsavedChanges(true).catch((e) => console.error(t('unsaved.setFailed'), e));
    return () => {
      setUnsavedChanges(false).catch((e) => console.error(t('unsaved.clearFailed'), e));
    };
  }, [active]);

  // In a browser leaving or reloading the page asks the browser's own question.
  useEffect(() => {
    if (!active || isInsideShell()) return;
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (released.current) return;
      e.preventDefault();
      e.returnValue = message;
      return message;
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [active, message]);
}
