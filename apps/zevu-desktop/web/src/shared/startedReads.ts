// Reads started ahead of the screen that shows them (by the click that opens
// it, or before its first draw), so that they run while it is drawn. The
// screen, when it mounts, takes such a read over as its fresh read instead of
// reading again; any later opening reads afresh.
//
// React may throw a first render away and do it again (a part of the screen
// was still waiting for its code): so a screen only looks at the mark while
// it renders, and clears it once it has mounted.
import { hashKey, type QueryKey } from '@tanstack/react-query';
import { useEffect, useState } from 'react';

export interface StartedReads {
  /** notes that a read of `key` was started for an opening */
  mark(key: QueryKey): void;
  /** whether a read of `key` was started for an opening not yet made (within the limit) */
  started(key: QueryKey): boolean;
  /** the opening has been made: a later one reads afresh */
  taken(key: QueryKey): void;
}

/** Marks of reads started for openings, each good for `withinMs` (a screen that never opened leaves its read to no later one). */
export function startedReads(withinMs: number, now: () => number = () => Date.now()): StartedReads {
  const marks = new Map<string, number>();
  return {
    mark: (key) => void marks.set(hashKey(key), now()),
    started: (key) => {
      const at = marks.get(hashKey(key));
      return at !== undefined && now() - at < withinMs;
    },
    taken: (key) => void marks.delete(hashKey(key)),
  };
}

/**
 * The hash of `key` when a read of it was started for this opening (the
 * query then need not read again on mounting), else null. Asked on the
 * first render; the mark is cleared once the screen has mounted.
 */
export function useTakenRead(reads: StartedReads, key: QueryKey): string | null {
  const [taken] = useState(() => (reads.started(key) ? hashKey(key) : null));
  useEffect(() => {
    if (taken !== null) reads.taken(key);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return taken;
}
