// Date bounds of the three date kinds on their way between the backend, the
// page's lists and the forms.
//
// The backend reads a bound without zone as wall-clock time of its own
// (the user's) zone and a bound with "Z" or an offset as that instant. The
// page keeps one rule both ways: a bound names an instant; a text without
// zone is local wall-clock time, a zoned text the instant it names. Stored
// and sent, every bound is local wall-clock text ("2024-05-01T13:00:00");
// loaded into a form, every bound is the Date of that instant. So a zoned
// bound read from the backend shows and goes back as the same instant, by
// whichever path it travels.
import type { AnyValue, DateValue, Param } from './kinds';
import { isDateType } from './kinds';

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?$/;
const ZONED = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:[Zz]|[+-]\d{2}:?\d{2})$/;
const TIME_ONLY = /^(\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?$/;

/** Local wall-clock text of an instant: year-month-day "T" hours:minutes:seconds, no zone. */
export function wallClockText(d: Date): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

function localDate(m: RegExpMatchArray): Date {
  const ms = m[7] ? Math.floor(Number(`0.${m[7]}`) * 1000) : 0;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4] ?? 0), Number(m[5] ?? 0), Number(m[6] ?? 0), ms);
}

/** The instant a bound names, or null for an empty or unreadable one. */
export function boundInstant(v: unknown, today: Date = new Date()): Date | null {
  if (v === undefined || v === null || v === '') return null;
  if (v instanceof Date) return Number.isNaN(v.getTime()) ? null : v;
  if (typeof v === 'number') return new Date(v);
  if (typeof v !== 'string') return null;
  const t = v.trim();
  const local = t.match(LOCAL);
  if (local) return localDate(local);
  if (ZONED.test(t)) {
    const d = new Date(t.replace(' ', 'T').replace(/([+-]\d{2})(\d{2})$/, '$1:$2'));
    return Number.isNaN(d.getTime()) ? null : d;
  }
  const tm = t.match(TIME_ONLY);
  if (tm) {
    const ms = tm[4] ? Math.floor(Number(`0.${tm[4]}`) * 1000) : 0;
    return new Date(today.getFullYear(), today.getMonth(), today.getDate(), Number(tm[1]), Number(tm[2]), Number(tm[3] ?? 0), ms);
  }
  return null;
}

/**
 * A bound as stored and sent: a Date or a zoned text becomes local
 * wall-clock text; a text without zone stays as it is; an unreadable text
 * is left for the backend to refuse.
 */
export function boundForStore(v: unknown): string | undefined {
  if (v === undefined || v === null || v === '') return undefined;
  if (typeof v === 'string') {
    const t = v.trim();
    if (LOCAL.test(t) || TIME_ONLY.test(t)) return v;
    const d = boundInstant(t);
    return d ? wallClockText(d) : v;
  }
  const d = boundInstant(v);
  return d ? wallClockText(d) : undefined;
}

/** A bound as a form holds it: the Date of the instant it names. */
export const boundForForm = (v: unknown): Date | null => boundInstant(v);

/** A value with its date bounds as stored and sent (wall-clock text); other kinds unchanged. */
export function valueForStore<V extends AnyValue>(value: V): V {
  if (!isDateType(value.type)) return value;
  const bounds: Pick<DateValue, 'from' | 'to'> = { from: boundForStore(value.from), to: boundForStore(value.to) };
  return { ...value, ...bounds };
}

/** A value with its date bounds as Dates, for a form; other kinds unchanged. */
export function valueForForm<V extends AnyValue>(value: V): V {
  if (!isDateType(value.type)) return value;
  return { ...value, from: boundForForm(value.from) ?? undefined, to: boundForForm(value.to) ?? undefined };
}

export function paramsForStore<P extends Param>(params: readonly P[]): P[] {
  return params.map((p) => (p.value ? { ...p, value: valueForStore(p.value) } : p));
}

export function paramsForForm<P extends Param>(params: readonly P[]): P[] {
  return params.map((p) => (p.value ? { ...p, value: valueForForm(p.value) } : p));
}
