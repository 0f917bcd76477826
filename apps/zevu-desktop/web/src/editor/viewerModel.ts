// The read-only payload viewer's handling of large texts.

export const LIGHT_ABOVE = 500 * 1024;
export const CUT_ABOVE = 5 * 1024 * 1024;
export const CUT_LINES = 50_000;

/** Whether a payload of a JSON or AVRO schema (or none) should be pretty-printed. */
export function payloadLooksLikeJson(text: string): boolean {
  const t = text.trimStart();
  if (t === '') return false;
  const c = t[0];
  if (c === '{' || c === '[' || c === '"') return true;
  const w = t.trimEnd();
  return w === 'null' || w === 'true' || w === 'false' || /^-?\d+(\.\d+)?([eE][+-]?\d+)?$/.test(w);
}

/** Size in bytes of a text as UTF-8, counted without making the bytes. */
export function utf8Size(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

export interface Cut {
  text: string;
  cut: boolean;
  shownLines: number;
  totalLines: number;
}

/** Texts over the limit keep their first 50,000 lines; the caller adds the note. */
export function cutLarge(text: string, limit = CUT_ABOVE, lines = CUT_LINES): Cut {
  if (text.length * 3 <= limit || utf8Size(text) <= limit) {
    return { text, cut: false, shownLines: 0, totalLines: 0 };
  }
  let at = -1;
  let count = 0;
  let pos = 0;
  for (;;) {
    const nl = text.indexOf('\n', pos);
    if (nl < 0) break;
    count++;
    if (count === lines) at = nl;
    pos = nl + 1;
  }
  const totalLines = count + 1;
  if (at < 0) return { text, cut: false, shownLines: totalLines, totalLines };
  return { text: text.slice(0, at), cut: true, shownLines: lines, totalLines };
}
