// Preview fields of a message table's key and value columns: a label and a
// JSON path ("payload.items[0].id"), shown as one line per field in place
// of the cell's text. Values are read and printed with lossless-json, so
// large integers keep their digits.
import { isLosslessNumber, parse, stringify } from 'lossless-json';

export interface PreviewField {
  label: string;
  path: string;
}

/** Cell texts are cut to this many characters. */
export const CELL_LIMIT = 1000;

export function cutCell(text: string): string {
  return text.length > CELL_LIMIT ? text.slice(0, CELL_LIMIT) : text;
}

/** The steps of a path: dotted names with bracketed indexes ("a.b[2].c" → a, b, 2, c); null when unreadable. */
export function parsePath(path: string): (string | number)[] | null {
  let rest = path.trim();
  if (rest === '') return null;
  const steps: (string | number)[] = [];
  while (rest !== '') {
    if (steps.length > 0 && rest[0] === '.') {
      rest = rest.slice(1);
      const name = /^[^.[\]]+/.exec(rest);
      if (!name) return null;
      steps.push(name[0]);
      rest = rest.slice(name[0].length);
      continue;
    }
    const m = (steps.length === 0 ? /^(?:\[(\d+)\]|([^.[\]]+))/ : /^\[(\d+)\]/).exec(rest);
    if (!m) return null;
    steps.push(m[1] !== undefined ? Number(m[1]) : m[2]);
    rest = rest.slice(m[0].length);
  }
  return steps;
}

/** The value at a path, undefined when any step is missing. */
export function valueAt(root: unknown, path: string): unknown {
  const steps = parsePath(path);
  if (!steps) return undefined;
  let at: unknown = root;
  for (const s of steps) {
    if (at === null || typeof at !== 'object' || isLosslessNumber(at)) return undefined;
    if (typeof s === 'number') {
      if (!Array.isArray(at)) return undefined;
      at = at[s];
    } else {
      if (Array.isArray(at) || !Object.prototype.hasOwnProperty.call(at, s)) return undefined;
      at = (at as Record<string, unknown>)[s];
    }
  }
  return at;
}

/** A found value as text: a text as it is, other values as JSON, nothing found as empty. */
export function shownValue(v: unknown): string {
  if (v === undefined) return '';
  if (typeof v === 'string') return v;
  if (isLosslessNumber(v)) return v.toString();
  return stringify(v) ?? '';
}

/** One line per field, "label: value", the message parsed as JSON (an unreadable one counts as an empty object). */
export function previewLines(text: string | null | undefined, fields: readonly PreviewField[]): string[] {
  let root: unknown = {};
  try {
    root = text ? parse(text) : {};
  } catch {
    root = {};
  }
  return fields.map((f) => cutCell(`${f.label}: ${shownValue(valueAt(root, f.path))}`));
}
