// The help page's rules: the answer's plain text, the literal search, which
// panels stand unfolded and where a term is marked.
import { FAQ_ICONS, type FaqEntry, type FaqIcon, type FaqPart, type FaqStep } from './faqEntries';

export type Lang = 'ru' | 'en';

export type FaqPiece = { kind: 'text'; text: string } | { kind: 'icon'; icon: FaqIcon } | { kind: 'button'; text: string };

const TOKEN = /\[\[(.+?)\]\]|\[([a-z]+)\]/g;

/** A step's line cut into plain text, pictures and button captions. */
export function pieces(line: string): FaqPiece[] {
  const out: FaqPiece[] = [];
  let at = 0;
  for (const m of line.matchAll(TOKEN)) {
    const name = m[2] as FaqIcon | undefined;
    if (name !== undefined && !FAQ_ICONS.includes(name)) continue;
    if (m.index > at) out.push({ kind: 'text', text: line.slice(at, m.index) });
    out.push(m[1] !== undefined ? { kind: 'button', text: m[1] } : { kind: 'icon', icon: name! });
    at = m.index + m[0].length;
  }
  if (at < line.length) out.push({ kind: 'text', text: line.slice(at) });
  return out;
}

/** A line as read: pictures dropped, button captions as words, blanks tidied. */
export function plainLine(line: string): string {
  return pieces(line)
    .map((p) => (p.kind === 'icon' ? '' : p.text))
    .join('')
    .replace(/ {2,}/g, ' ')
    .replace(/ +([.,:;])/g, '$1')
    .trim();
}

/** The answer as numbered plain text ("1.", "1.1." …), the text the search reads. */
export function answerText(steps: FaqStep[], prefix = ''): string {
  return steps
    .map((s, i) => {
      const n = `${prefix}${i + 1}.`;
      if (typeof s === 'string') return `${n} ${plainLine(s)}`;
      return `${n} ${plainLine(s.text)}\n${answerText(s.steps, n)}`;
    })
    .join('\n');
}

export interface FaqResult {
  id: number;
  key: string;
  part: FaqPart;
  answer: string;
  permRoles?: FaqEntry['permRoles'];
}

export const foldKey = (id: number) => `item-${id}`;

/** The entries that have a part in the language, with their plain answers. */
export function faqFor(entries: readonly FaqEntry[], lang: Lang): FaqResult[] {
  const out: FaqResult[] = [];
  for (const e of entries) {
    const part = e[lang];
    if (part) out.push({ id: e.id, key: foldKey(e.id), part, answer: answerText(part.steps), permRoles: e.permRoles });
  }
  return out;
}

const has = (text: string, term: string) => text.toLowerCase().includes(term);

/** The results for a term: every entry for a blank term, else those whose question (or answer, unless by title) holds it. */
export function searchFaq(all: readonly FaqResult[], term: string, byTitle: boolean): FaqResult[] {
  const t = term.trim().toLowerCase();
  if (!t) return [...all];
  return all.filter((r) => has(r.part.question, t) || (!byTitle && has(r.answer, t)));
}

/** The panels that stand unfolded while searching questions and answers: those whose answer holds the term. */
export function unfolded(results: readonly FaqResult[], term: string): string[] {
  const t = term.trim().toLowerCase();
  if (!t) return [];
  return results.filter((r) => has(r.answer, t)).map((r) => r.key);
}

/** The results of the right half (the first 27) and of the left one (the rest). */
export function halves<T>(results: readonly T[]): [T[], T[]] {
  return [results.slice(0, 27), results.slice(27)];
}

/** A text cut where the term occurs (literally, in any letter case); `mark` on the occurrences. */
export function marks(text: string, term: string): { text: string; mark: boolean }[] {
  const t = term.trim().toLowerCase();
  const lower = text.toLowerCase();
  // A letter whose lower case has another length would shift the places found.
  if (!t || lower.length !== text.length) return [{ text, mark: false }];
  const out: { text: string; mark: boolean }[] = [];
  let at = 0;
  for (let i = lower.indexOf(t); i >= 0; i = lower.indexOf(t, i + t.length)) {
    if (i > at) out.push({ text: text.slice(at, i), mark: false });
    out.push({ text: text.slice(i, i + t.length), mark: true });
    at = i + t.length;
  }
  if (at < text.length) out.push({ text: text.slice(at), mark: false });
  return out;
}
