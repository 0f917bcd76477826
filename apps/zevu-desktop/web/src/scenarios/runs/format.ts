// What the run screens show: run times, durations in words, the charts'
// date labels, and the history filter's dates between the address and the
// backend.
import type { Model } from '../../api/models';
import { russianForm, type PluralForms } from '../../shared/plural';

type Status = Model<'ScenarioStatus'>;
type LaunchState = Model<'ScenarioLaunchState'>;

const STATUSES: readonly Status[] = ['CREATED', 'RUNNING', 'CANCELED', 'DONE', 'ERROR', 'UNKNOWN'];
/** The run states the history offers, a run cut off by a restart (TERMINATED) among them. */
export const LAUNCH_STATES: readonly LaunchState[] = ['STARTED', 'CANCELED', 'DONE', 'ERROR', 'TERMINATED'];
export const isStatus = (v: unknown): v is Status => STATUSES.some((s) => s === v);
export const isLaunchState = (v: unknown): v is LaunchState => LAUNCH_STATES.some((s) => s === v);

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * A time text of the backend as an instant. The run history writes UTC
 * without a zone ("2025-03-01T14:05:09"), the monitoring list with its
 * offset; a text without a zone is read as UTC, never as local time.
 */
export function backendTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const t = text.trim();
  const zoned = /(Z|[+-]\d{2}:?\d{2})$/i.test(t);
  const plain = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(t);
  const d = new Date(plain && !zoned ? `${t.replace(' ', 'T')}Z` : t);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** An instant as local "dd-MM-yyyy HH:mm:ss". */
export function runDate(d: Date | null): string {
  if (!d) return '';
  return `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** A backend time text as local "dd-MM-yyyy HH:mm:ss" ("" when missing or unreadable). */
export const runDateText = (text: string | null | undefined) => runDate(backendTime(text));

/** Local "dd-MM-yyyy HH:mm:ss" (the history filter's form in the address) as the instant it names; null when it is no such date. */
export function parseLocalDate(text: string | null | undefined): Date | null {
  const m = /^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2}):(\d{2})$/.exec((text ?? '').trim());
  if (!m) return null;
  const [, dd, mm, yyyy, hh, mi, ss] = m.map(Number);
  const d = new Date(yyyy, mm - 1, dd, hh, mi, ss);
  // 31-02-2026 would roll over into March: not a date.
  if (d.getFullYear() !== yyyy || d.getMonth() !== mm - 1 || d.getDate() !== dd || d.getHours() !== hh || d.getMinutes() !== mi) return null;
  return d;
}

// ---- durations --------------------------------------------------------------------

export interface DurationWords {
  month: PluralForms;
  day: PluralForms;
  hour: PluralForms;
  minute: PluralForms;
  second: PluralForms;
  millisecond: PluralForms;
}

const form = (n: number, forms: PluralForms, lang: string) => `${n} ${forms[lang.startsWith('ru') ? russianForm(n) : n === 1 ? 'one' : 'many']}`;

const UNITS = [
  ['month', 30 * 24 * 3600],
  ['day', 24 * 3600],
  ['hour', 3600],
  ['minute', 60],
  ['second', 1],
] as const;

/**
 * Milliseconds in words: below a second the milliseconds; otherwise the
 * non-zero months (of 30 days), days, hours, minutes and seconds. Nothing
 * for a negative or non-numeric value.
 */
export function durationWords(ms: unknown, words: DurationWords, lang: string): string {
  const n = typeof ms === 'number' ? ms : typeof ms === 'string' && ms.trim() !== '' ? Number(ms) : NaN;
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < 1000) return form(Math.floor(n), words.millisecond, lang);
  let rest = Math.floor(n / 1000);
  const parts: string[] = [];
  for (const [unit, size] of UNITS) {
    const count = Math.floor(rest / size);
    rest -= count * size;
    if (count) parts.push(form(count, words[unit], lang));
  }
  return parts.join(' ');
}

/** The duration cell: "-" when zero or missing. */
export function durationCell(ms: number | null | undefined, words: DurationWords, lang: string): string {
  if (ms === null || ms === undefined || ms === 0) return '-';
  return durationWords(ms, words, lang);
}

// ---- chart dates ----------------------------------------------------------------------

export const INVALID_DATE = 'Invalid date format';

/** "2026-03-05" as "5 мар 2026", "2026-03" as "мар 2026"; any other form throws "Invalid date format". */
export function chartDateLabel(date: string, months: readonly string[]): string {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const month = /^(\d{4})-(\d{2})$/.exec(date);
  const m = day ?? month;
  const index = m ? Number(m[2]) - 1 : -1;
  if (!m || index < 0 || index > 11 || (day && (Number(day[3]) < 1 || Number(day[3]) > 31))) throw new Error(INVALID_DATE);
  return day ? `${Number(day[3])} ${months[index]} ${day[1]}` : `${months[index]} ${m[1]}`;
}
