// The sidebar's order of brokers: the user's stored list of names decides
// the order, and a drag moves one broker within the whole list.

export interface Named {
  name?: string;
}

/** The brokers named in `order` first, in that order; the rest after them, in the order they came. */
export function orderBrokers<T extends Named>(brokers: readonly T[], order: readonly string[] | null | undefined): T[] {
  const byName = new Map<string, T>();
  for (const b of brokers) if (b.name !== undefined && !byName.has(b.name)) byName.set(b.name, b);
  const out: T[] = [];
  const placed = new Set<T>();
  for (const name of order ?? []) {
    const b = byName.get(name);
    if (b && !placed.has(b)) {
      out.push(b);
      placed.add(b);
    }
  }
  for (const b of brokers) if (!placed.has(b)) out.push(b);
  return out;
}

/**
 * The whole list of names after dropping `active` on `over`: the dragged
 * broker takes the target's place and the others keep their relative order.
 * Null when nothing moves (a drop on itself, outside, or on a name not in the list).
 */
export function moveInOrder(names: readonly string[], active: string, over: string | null | undefined): string[] | null {
  if (over === null || over === undefined || active === over) return null;
  const from = names.indexOf(active);
  const to = names.indexOf(over);
  if (from < 0 || to < 0) return null;
  const out = names.slice();
  out.splice(from, 1);
  out.splice(to, 0, active);
  return out;
}

/** Names that contain the filter text (any case); all of them for an empty filter. */
export function filterByName<T extends Named>(brokers: readonly T[], text: string): T[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return brokers.slice();
  return brokers.filter((b) => (b.name ?? '').toLowerCase().includes(needle));
}

/** The management tiles in name order, then by type. */
export function sortTiles<T extends Named & { type?: unknown }>(brokers: readonly T[]): T[] {
  return brokers.slice().sort((a, b) => (a.name ?? '').localeCompare(b.name ?? '') || String(a.type ?? '').localeCompare(String(b.type ?? '')));
}
