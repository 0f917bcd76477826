// The release notes carried inside the interface: two Markdown documents
// (Russian and English), each an authors' comment and then entries, each a
// front-matter block (version and date) followed by its description; the
// comparison of versions, which entries "Что нового?" shows and which
// "Последние версии" lists.

export interface ReleaseNote {
  version: string;
  /** "YYYY-MM-DD" */
  date: string;
  /** Markdown */
  description: string;
}

const FENCE = /^---\s*$/;
const FIELD = /^\s*([A-Za-z_][\w-]*)\s*:\s*(.*?)\s*$/;

function unquote(v: string): string {
  const m = /^"(.*)"$|^'(.*)'$/.exec(v);
  return m ? (m[1] ?? m[2] ?? '') : v;
}

/** The front-matter block starting at `lines[i]`, if one does: its fields and the line after its closing fence. */
function frontMatter(lines: readonly string[], i: number): { fields: Record<string, string>; next: number } | null {
  if (!FENCE.test(lines[i] ?? '')) return null;
  const fields: Record<string, string> = {};
  for (let j = i + 1; j < lines.length; j++) {
    if (FENCE.test(lines[j])) return 'version' in fields ? { fields, next: j + 1 } : null;
    const m = FIELD.exec(lines[j]);
    if (!m) return null;
    fields[m[1]] = unquote(m[2]);
  }
  return null;
}

/**
 * The entries of a document, in its order. The authors' comment at its
 * start is dropped; a line of three dashes that does not open a block with
 * a version stays part of the description (a Markdown rule).
 */
export function parseReleaseNotes(doc: string): ReleaseNote[] {
  const text = doc.replace(/^\uFEFF?\s*<!--[\s\S]*?-->/, '');
  const lines = text.split(/\r?\n/);
  const out: ReleaseNote[] = [];
  let current: { version: string; date: string; body: string[] } | null = null;
  const close = () => {
    if (current) out.push({ version: current.version, date: current.date, description: current.body.join('\n').trim() });
  };
  for (let i = 0; i < lines.length; ) {
    const block = frontMatter(lines, i);
    if (block) {
      close();
      current = { version: block.fields.version ?? '', date: block.fields.date ?? '', body: [] };
      i = block.next;
      continue;
    }
    current?.body.push(lines[i]);
    i++;
  }
  close();
  return out;
}

/** A version without a trailing "-SNAPSHOT" (any case). */
export const withoutSnapshot = (v: string) => v.trim().replace(/-snapshot$/i, '');

/** Compares two versions part by part, each a whole number (anything else counts 0, a missing part 0): negative, 0 or positive. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => withoutSnapshot(v).split('.').map((p) => (/^\d+$/.test(p.trim()) ? Number(p.trim()) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

const byVersionDesc = (a: ReleaseNote, b: ReleaseNote) => compareVersions(b.version, a.version);

/**
 * What "Что нового?" shows: nothing when the notes were never to be shown
 * (null) or the current version is not past the one seen last; else the
 * entries past that one and not past the current version, newest first.
 */
export function whatsNew(notes: readonly ReleaseNote[], seenFrom: string | null | undefined, current: string): ReleaseNote[] {
  if (seenFrom === null || seenFrom === undefined || compareVersions(current, seenFrom) <= 0) return [];
  return notes.filter((n) => compareVersions(n.version, seenFrom) > 0 && compareVersions(n.version, current) <= 0).sort(byVersionDesc);
}

const dateValue = (d: string) => {
  const t = /^\d{4}-\d{2}-\d{2}$/.test(d) ? Date.parse(`${d}T00:00:00Z`) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
};

/** What "Последние версии" lists: the `count` newest entries by date, equal dates by version, higher first. */
export function latestNotes(notes: readonly ReleaseNote[], count = 10): ReleaseNote[] {
  return [...notes].sort((a, b) => dateValue(b.date) - dateValue(a.date) || byVersionDesc(a, b)).slice(0, count);
}

/** An entry's date written out in the interface language (day, month name, year); empty when it does not read. */
export function noteDate(date: string, lang: string): string {
  const t = dateValue(date);
  if (!Number.isFinite(t)) return '';
  return new Intl.DateTimeFormat(lang.startsWith('en') ? 'en-GB' : 'ru-RU', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(t));
}

/** The document of the interface language: Russian when it starts with "ru", else English. Loaded when first needed. */
export async function loadReleaseNotes(lang: string): Promise<ReleaseNote[]> {
  const doc = lang.startsWith('ru') ? await import('./notes/ru.md?raw') : await import('./notes/en.md?raw');
  return parseReleaseNotes(doc.default);
}
