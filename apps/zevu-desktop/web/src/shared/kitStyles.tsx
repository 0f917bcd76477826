// The component kit's generated styles, computed and put in the document
// once for the page's lifetime.
//
// The kit computes each component's style rules when the first instance of
// that component mounts and forgets them when the last one unmounts (the
// <style> element itself stays in the document); and every instance that
// mounts looks its rules up among all the document's <style> elements and
// compares their text. Moving from one screen to the next unmounts most
// components and mounts them again, so every screen change computed the same
// rules once more and ran that look-up for each button, cell and field: a
// good part of each opening's time. This cache keeps what was computed, and
// once a rule set is in the document it tells later instances that it is
// already there. It grows with the kinds of components and themes used, not
// with the screens opened; nothing removes the kit's <style> elements while
// their entries are kept.
import { createCache, StyleProvider } from '@ant-design/cssinjs';
import type { ReactNode } from 'react';

type Cache = ReturnType<typeof createCache>;
type Entry = [number, unknown];

/** The kit's mark of a rule set that is already in the document (its style is not put in again). */
const IN_DOCUMENT = '_FILE_STYLE__';
/** The kit's key prefix of a component's rule set: [text, token key, style id, …]. */
const STYLE_KEY = 'style%';

/** A kit style cache whose entries stay when their last user unmounts. */
export function createKeptStyleCache(): Cache {
  const cache = createCache();
  const update = cache.opUpdate.bind(cache);
  const placed = (key: string, value: unknown) =>
    key.startsWith(STYLE_KEY) && Array.isArray(value) && value[0] !== IN_DOCUMENT ? [IN_DOCUMENT, ...value.slice(1)] : value;
  cache.opUpdate = (key: string, valueFn: (prev: Entry | null) => Entry | null) => {
    update(key, (prev: Entry | null) => {
      const next = valueFn(prev);
      // The last user gone: keep the computed value with no users (its rules are in the document).
      if (next === null) return prev ? [0, placed(key, prev[1])] : null;
      // A rule set some instance has already put in the document (its user
      // count was raised after that): later instances need not put it in again.
      return prev && prev[0] >= 1 ? [next[0], placed(key, next[1])] : next;
    });
  };
  return cache;
}

const kept = createKeptStyleCache();

/** Gives the kit's components below it the kept style cache. */
export function KitStyles({ children }: { children: ReactNode }) {
  return <StyleProvider cache={kept}>{children}</StyleProvider>;
}
