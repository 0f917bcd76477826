// What the list pages read alike from their address: the page numbers, and
// the defaults an address without them takes.

/** A whole number above 0 from the address ("page", "perPage"), else `fallback`. */
export function positiveParam(v: string | null, fallback: number): number {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

/**
 * The address with the missing defaults filled in: 20 per page, page 1, and
 * each of the list's switches as `stored` says (the user's search settings);
 * null when nothing is missing.
 */
export function withListDefaults<S extends string>(params: URLSearchParams, switches: readonly S[], stored: (name: S) => boolean): URLSearchParams | null {
  const next = new URLSearchParams(params);
  let changed = false;
  const fill = (k: string, v: string) => {
    if (!next.has(k)) {
      next.set(k, v);
      changed = true;
    }
  };
  fill('perPage', '20');
  fill('page', '1');
  for (const s of switches) fill(s, String(stored(s)));
  return changed ? next : null;
}
