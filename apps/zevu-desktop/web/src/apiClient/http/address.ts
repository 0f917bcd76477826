// The address and the query rows kept in step: editing the address re-reads
// its query into rows; editing the rows rebuilds the address.
import type { Model } from '../../api/models';

export type Row = Model<'HttpParam'>;

function decode(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

/** The address's query pairs, in order (value decoded; a pair without "=" has an empty value). */
export function queryPairs(url: string): { key: string; value: string }[] {
  const q = url.indexOf('?');
  if (q < 0) return [];
  let query = url.slice(q + 1);
  const hash = query.indexOf('#');
  if (hash >= 0) query = query.slice(0, hash);
  if (!query) return [];
  return query
    .split('&')
    .filter((p) => p !== '')
    .map((p) => {
      const eq = p.indexOf('=');
      return eq < 0 ? { key: decode(p), value: '' } : { key: decode(p.slice(0, eq)), value: decode(p.slice(eq + 1)) };
    });
}

/**
 * The rows after the address was edited: each pair is a row; a row equal in
 * key and value to an old one keeps its description and switch, else an old
 * row of the same key lends them; new rows are enabled. Disabled old rows
 * (which the address does not show) stay where they were.
 */
export function rowsFromAddress(url: string, old: readonly Row[]): Row[] {
  const pairs = queryPairs(url);
  const free = [...old.filter((r) => r.enabled !== false)];
  const out: Row[] = [];
  for (const p of pairs) {
    let at = free.findIndex((r) => r.key === p.key && r.value === p.value);
    if (at < 0) at = free.findIndex((r) => r.key === p.key);
    const from = at >= 0 ? free.splice(at, 1)[0] : undefined;
    out.push({ key: p.key, value: p.value, enabled: true, description: from?.description ?? '' });
  }
  // Rows switched off are not in the address: keep them.
  return [...out, ...old.filter((r) => r.enabled === false)];
}

/** The address after the rows were edited: the part before "?", the enabled rows with a key, the "#" part. */
export function addressFromRows(url: string, rows: readonly Row[]): string {
  const hashAt = url.indexOf('#');
  const fragment = hashAt >= 0 ? url.slice(hashAt) : '';
  const noHash = hashAt >= 0 ? url.slice(0, hashAt) : url;
  const q = noHash.indexOf('?');
  const base = q >= 0 ? noHash.slice(0, q) : noHash;
  const pairs = rows.filter((r) => r.enabled !== false && (r.key ?? '') !== '').map((r) => `${r.key}=${r.value ?? ''}`);
  return `${base}${pairs.length ? `?${pairs.join('&')}` : ''}${fragment}`;
}
