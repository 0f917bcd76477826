// Removal of empty values from a record before it is sent.

const isPlain = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) && !(v instanceof Date) && !(v instanceof Blob);

/** An empty value: null, undefined, a text of length 0, or a record with no members. */
export function isEmptyValue(v: unknown): boolean {
  return v === null || v === undefined || v === '' || (isPlain(v) && Object.keys(v).length === 0);
}

/**
 * The value with every null, empty text and empty record removed, deeply:
 * a record that is empty once its own empty members are gone goes too, and
 * lists lose their empty elements (an emptied list is kept). Numbers, false
 * and blank-but-not-empty texts stay. Returns undefined for an empty whole.
 */
export function removeEmpty<T>(value: T): T | undefined;
// The value keeps its type's shape: members and elements only go.
export function removeEmpty(value: unknown): unknown {
  if (Array.isArray(value)) return value.map((v) => removeEmpty(v)).filter((v) => !isEmptyValue(v));
  if (isPlain(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      const cleaned = removeEmpty(v);
      if (!isEmptyValue(cleaned)) out[k] = cleaned;
    }
    return Object.keys(out).length ? out : undefined;
  }
  return isEmptyValue(value) ? undefined : value;
}

/** Every text of the value trimmed, deeply. */
export function trimTexts<T>(value: T): T;
// The value keeps its type's shape: only texts change, to texts.
export function trimTexts(value: unknown): unknown {
  if (typeof value === 'string') return value.trim();
  if (Array.isArray(value)) return value.map((v) => trimTexts(v));
  if (isPlain(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = trimTexts(v);
    return out;
  }
  return value;
}

/** A text counts as filled when it is not blank once trimmed. */
export const filled = (v: unknown): boolean => typeof v === 'string' && v.trim() !== '';
