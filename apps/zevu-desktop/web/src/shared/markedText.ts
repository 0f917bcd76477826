// A text with {{name}} places and marked parts (<0>…</0>, <1>…</1>) that
// become links. The values are put in as text after the markers are found,
// so a value another user wrote can never make a link of its own.

/** One piece of a message: plain text, or the text of marker `link` (0: the sender's profile, 1: the shared address). */
export interface Piece {
  text: string;
  link?: number;
}

/** Splits a message text at its markers; the values are filled into each piece's text afterwards. */
export function pieces(template: string, values: Readonly<Record<string, string>>): Piece[] {
  const out: Piece[] = [];
  const re = /<(\d)>([\s\S]*?)<\/\1>/g;
  let at = 0;
  for (const m of template.matchAll(re)) {
    if (m.index > at) out.push({ text: fill(template.slice(at, m.index), values) });
    out.push({ text: fill(m[2], values), link: Number(m[1]) });
    at = m.index + m[0].length;
  }
  if (at < template.length) out.push({ text: fill(template.slice(at), values) });
  return out;
}

/** Puts the values into "{{name}}" places; a missing value is empty. */
export function fill(text: string, values: Readonly<Record<string, string>>): string {
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (_, name: string) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name] : ''));
}
