// Parameter placeholders in texts: "{{name}}" in every field, and ":name"
// path parameters in the single-line input. One definition serves the
// editor's marks, the input's chips, the tooltip and the parameter tracker.

export interface PlaceholderRun {
  /** offset of the first "{" (or of ":") in the text */
  start: number;
  /** offset just past the last "}" (or the name) */
  end: number;
  /** the text between the braces, as written (not trimmed) */
  name: string;
  kind: 'braces' | 'path';
}

// Inner text: no braces, not blank. A run both preceded by "{" and followed
// by "}" is a name in three pairs of braces, which is no placeholder; one
// brace on one side only is the JSON around it ({"a": {{v}}}).
const BRACES = /\{\{([^{}]*[^{}\s][^{}]*)\}\}/g;
// ":name" — a letter or "_" first, then letters, digits and "_"; not part of
// a longer word (so "http://" and "host:8080" are no parameters).
const PATH = /(?<![\w:]):([A-Za-z_][A-Za-z0-9_]*)/g;

/** The "{{name}}" runs of a text, in order. */
export function findPlaceholders(text: string): PlaceholderRun[] {
  const out: PlaceholderRun[] = [];
  if (!text || text.length < 5) return out;
  for (const m of text.matchAll(BRACES)) {
    if (text[m.index - 1] === '{' && text[m.index + m[0].length] === '}') continue;
    out.push({ start: m.index, end: m.index + m[0].length, name: m[1], kind: 'braces' });
  }
  return out;
}

/** The ":name" path parameters of an address (before its "?" and "#"). */
export function findPathParams(text: string): PlaceholderRun[] {
  const out: PlaceholderRun[] = [];
  if (!text) return out;
  const cut = text.search(/[?#]/);
  const path = cut < 0 ? text : text.slice(0, cut);
  for (const m of path.matchAll(PATH)) {
    out.push({ start: m.index, end: m.index + m[0].length, name: m[1], kind: 'path' });
  }
  return out;
}

/** Both kinds, ordered by position, path parameters inside a "{{…}}" run dropped. */
export function findInputRuns(text: string): PlaceholderRun[] {
  const braces = findPlaceholders(text);
  const inside = (p: PlaceholderRun) => braces.some((b) => p.start >= b.start && p.start < b.end);
  return [...braces, ...findPathParams(text).filter((p) => !inside(p))].sort((a, b) => a.start - b.start);
}

/** The distinct placeholder names of several texts, in order of first appearance. */
export function placeholderNames(texts: Iterable<string | null | undefined>): string[] {
  const seen = new Set<string>();
  for (const t of texts) for (const r of findPlaceholders(t ?? '')) seen.add(r.name);
  return [...seen];
}

export const placeholderOf = (name: string) => `{{${name}}}`;
