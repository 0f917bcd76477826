// JSON that holds "{{name}}" placeholders: each placeholder is swapped for a
// token that JSON accepts, the text is checked or formatted, and the tokens
// are put back. Inside a string a token stands as it is; outside one it is
// a quoted string, which becomes the bare placeholder again afterwards.
import { parse as parseLossless, stringify as stringifyLossless } from 'lossless-json';
import { findPlaceholders } from './placeholders';

const TOKEN_PREFIX = '__ZEVU_PARAM_';
const token = (n: number) => `${TOKEN_PREFIX}${n}__`;

export interface Substituted {
  text: string;
  /** per token number: the placeholder it stands for and whether it stood inside a string */
  tokens: { placeholder: string; inString: boolean }[];
  /** per token: where its placeholder stood in the text and where the token stands in the substituted text */
  spans: { from: number; to: number; subFrom: number; subTo: number }[];
}

/** The offset in the original text of an offset in the substituted one (inside a token: its placeholder's start). */
export function originalOffset(sub: Substituted, at: number): number {
  let shift = 0;
  for (const s of sub.spans) {
    if (at < s.subFrom) break;
    if (at < s.subTo) return s.from;
    shift = s.to - s.subTo;
  }
  return at + shift;
}

/** Whether offset `at` of `text` lies inside a double-quoted string, scanning from `from` in state `inString`. */
function advance(text: string, from: number, to: number, inString: boolean): boolean {
  let state = inString;
  for (let i = from; i < to; i++) {
    if (text[i] !== '"') continue;
    let slashes = 0;
    for (let j = i - 1; j >= 0 && text[j] === '\\'; j--) slashes++;
    if (slashes % 2 === 0) state = !state;
  }
  return state;
}

export function substitutePlaceholders(text: string): Substituted {
  const runs = findPlaceholders(text);
  const tokens: Substituted['tokens'] = [];
  const spans: Substituted['spans'] = [];
  if (runs.length === 0) return { text, tokens, spans };
  let out = '';
  let pos = 0;
  let inString = false;
  for (const r of runs) {
    inString = advance(text, pos, r.start, inString);
    out += text.slice(pos, r.start);
    const n = tokens.length;
    tokens.push({ placeholder: text.slice(r.start, r.end), inString });
    const piece = inString ? token(n) : `"${token(n)}"`;
    spans.push({ from: r.start, to: r.end, subFrom: out.length, subTo: out.length + piece.length });
    out += piece;
    pos = r.end; // the placeholder's own characters never toggle the string state
  }
  out += text.slice(pos);
  return { text: out, tokens, spans };
}

export function restorePlaceholders(text: string, tokens: Substituted['tokens']): string {
  if (tokens.length === 0) return text;
  return text.replace(/"?__ZEVU_PARAM_(\d+)__"?/g, (whole, digits: string) => {
    const t = tokens[Number(digits)];
    if (!t) return whole;
    const quotedOpen = whole.startsWith('"');
    const quotedClose = whole.endsWith('"') && whole.length > 1;
    if (!t.inString && quotedOpen && quotedClose) return t.placeholder;
    return `${quotedOpen ? '"' : ''}${t.placeholder}${quotedClose ? '"' : ''}`;
  });
}

function parses(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

const looksCache = new Map<string, boolean>();
const LOOKS_CACHE_SIZE = 50;

/** Trimmed text in "{…}" or "[…]" that parses once its placeholders are substituted; remembered for the last 50 texts. */
export function looksLikeJson(text: string): boolean {
  const hit = looksCache.get(text);
  if (hit !== undefined) {
    looksCache.delete(text);
    looksCache.set(text, hit);
    return hit;
  }
  const t = text.trim();
  const framed = (t.startsWith('{') && t.endsWith('}')) || (t.startsWith('[') && t.endsWith(']'));
  const answer = framed && parses(substitutePlaceholders(t).text);
  looksCache.set(text, answer);
  if (looksCache.size > LOOKS_CACHE_SIZE) looksCache.delete(looksCache.keys().next().value as string);
  return answer;
}

/** Whether the text, its placeholders substituted, is valid JSON. */
export const isValidJsonWithPlaceholders = (text: string) => parses(substitutePlaceholders(text).text);

/**
 * Two-space JSON with large numbers kept as written and the placeholders
 * put back; null when the text is no JSON (it then stays as it was).
 */
export function formatJsonWithPlaceholders(text: string, indent: number | string = 2): string | null {
  const sub = substitutePlaceholders(text);
  let value: unknown;
  try {
    value = parseLossless(sub.text);
  } catch {
    return null;
  }
  const printed = stringifyLossless(value, null, indent);
  if (printed === undefined) return null;
  return restorePlaceholders(printed, sub.tokens);
}

// ---- markers of the JSON language service ----------------------------------

export interface MarkerLike {
  message: string;
  code?: string | { value: string } | undefined;
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
  severity: number;
}

export interface MarkerTexts {
  keyExpected: string;
  keyExpectedDetail: string;
  trailing: string;
  trailingDetail: string;
}

const codeOf = (m: MarkerLike) => (typeof m.code === 'object' && m.code ? m.code.value : m.code ?? '');

/** Offsets of line starts, for turning a (line, column) into an offset. */
function lineStarts(text: string): number[] {
  const out = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') out.push(i + 1);
  return out;
}

/** The language service's markers with the two common messages in the interface's words. */
export function remapJsonMarkers<M extends MarkerLike>(markers: M[], texts: MarkerTexts): M[] {
  return markers.map((m) => {
    const code = String(codeOf(m));
    const msg = m.message.toLowerCase();
    if (code === '513' || msg.includes('property name expected') || msg.includes('property expected')) return { ...m, message: `${texts.keyExpected}\n${texts.keyExpectedDetail}` };
    if (code === '0' || msg.includes('end of file expected')) return { ...m, message: `${texts.trailing}\n${texts.trailingDetail}` };
    return m;
  });
}

/**
 * Markers found in the substituted text, placed on the original text: a
 * marker on a token covers its placeholder. So a placeholder is never an
 * error, and a valid substituted text has no markers at all.
 */
export function markersForOriginal<M extends MarkerLike>(original: string, sub: Substituted, markers: M[]): M[] {
  const subStarts = lineStarts(sub.text);
  const origStarts = lineStarts(original);
  const toOffset = (line: number, col: number) => (subStarts[line - 1] ?? sub.text.length) + col - 1;
  const toPosition = (at: number) => {
    let line = 0;
    while (line + 1 < origStarts.length && origStarts[line + 1] <= at) line++;
    return { line: line + 1, col: at - origStarts[line] + 1 };
  };
  return markers.map((m) => {
    const a = toPosition(originalOffset(sub, toOffset(m.startLineNumber, m.startColumn)));
    let endAt = originalOffset(sub, toOffset(m.endLineNumber, m.endColumn));
    const span = sub.spans.find((s) => s.from === endAt && toOffset(m.endLineNumber, m.endColumn) > s.subFrom);
    if (span) endAt = span.to;
    const b = toPosition(endAt);
    return { ...m, startLineNumber: a.line, startColumn: a.col, endLineNumber: b.line, endColumn: b.col };
  });
}
