// What the Redis pages compute without the backend: shortened key names,
// time-to-live texts and entries, the expiry as an ISO-8601 duration, and
// values cut or pretty-printed for the value tables.
import { russianForm } from '../shared/plural';

/** A key of more than four ":"-parts as first:...:second-to-last:last; shorter keys whole. */
export function shortenKey(key: string): string {
  const parts = key.split(':');
  if (parts.length <= 4) return key;
  return `${parts[0]}:...:${parts[parts.length - 2]}:${parts[parts.length - 1]}`;
}

/** A child's label: its full key without the parent's key and ":". */
export function childLabel(full: string, parent: string): string {
  return full.startsWith(`${parent}:`) ? full.slice(parent.length + 1) : full;
}

export interface TtlWords {
  unknown: string;
  unlimited: string;
  underHour: string;
  hours: { one: string; few: string; many: string };
  minutes: { one: string; few: string; many: string };
  seconds: { one: string; few: string; many: string };
}

/**
 * The time to live the pane works with (-2 unknown, -1 no expiry, else
 * milliseconds) from a key's value as the backend answers it: its `ttl` is
 * 0 both for a key without expiry and for a missing key (type NONE), and
 * the remaining milliseconds at whole seconds otherwise.
 */
export function paneTtl(type: string | undefined, ttl: number | undefined): number {
  if (type === undefined || type === 'NONE') return -2;
  if (ttl === undefined || ttl === 0) return -1;
  return ttl;
}

/** The time to live (milliseconds) as the pane shows it. */
export function ttlText(ms: number, w: TtlWords, lang: string): string {
  if (ms === -2) return w.unknown;
  if (ms === -1) return w.unlimited;
  if (ms === 0) return w.underHour;
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const word = (n: number, f: TtlWords['hours']) => `${n} ${lang.startsWith('ru') ? f[russianForm(n)] : n === 1 ? f.one : f.many}`;
  const parts = [h ? word(h, w.hours) : '', m ? word(m, w.minutes) : '', s || (!h && !m) ? word(s, w.seconds) : ''];
  return parts.filter(Boolean).join(' ');
}

/** The number the time-to-live input starts with: seconds, or -1 / -2 as they stand. */
export function ttlInput(ms: number): string {
  return ms < 0 ? String(ms) : String(Math.floor(ms / 1000));
}

/**
 * What an entry in the time-to-live input asks for: `null` when nothing is
 * sent (not a whole number ≥ -1, or unchanged), else the milliseconds to send
 * (-1 stays -1) and whether it expires the key at once (0).
 */
export function ttlChange(entry: string, currentMs: number): { ttl: number; expiresNow: boolean } | null {
  const t = entry.trim();
  if (!/^-?\d+$/.test(t)) return null;
  const seconds = Number(t);
  if (!Number.isSafeInteger(seconds) || seconds < -1) return null;
  if (t === ttlInput(currentMs)) return null;
  if (seconds === -1) return currentMs === -1 ? null : { ttl: -1, expiresNow: false };
  return { ttl: seconds * 1000, expiresNow: seconds === 0 };
}

/** Hours, minutes and seconds as "PT…H…M…S", each part only when given and not zero; undefined when none is. */
export function isoDuration(hours?: number | null, minutes?: number | null, seconds?: number | null): string | undefined {
  const part = (n: number | null | undefined, unit: string) => (n && n > 0 ? `${n}${unit}` : '');
  const body = part(hours, 'H') + part(minutes, 'M') + part(seconds, 'S');
  return body ? `PT${body}` : undefined;
}

export const CUT_AT = 180;

/** A value cut to 180 characters with "...". */
export function cutValue(v: string): string {
  return v.length > CUT_AT ? `${v.slice(0, CUT_AT)}...` : v;
}

/** A value that starts and ends with braces or brackets and parses as JSON, printed with two blanks; else null. */
export function prettyJson(v: string): string | null {
  const t = v.trim();
  const framed = (t.startsWith('{') && t.endsWith('}')) || (t.startsWith('[') && t.endsWith(']'));
  if (!framed) return null;
  try {
    return JSON.stringify(JSON.parse(t), null, 2);
  } catch {
    return null;
  }
}

export const PAGE_MIN = 20;
export const PAGE_MAX = 1000;
export const PAGE_DEFAULT = 100;

/** Whether a page size entry is a whole number from 20 to 1000. */
export function pageSizeValid(v: number | null | undefined): v is number {
  return typeof v === 'number' && Number.isInteger(v) && v >= PAGE_MIN && v <= PAGE_MAX;
}

/** Uptime or CPU seconds as "1 д 02:03:04" (`day` the short word for days). */
export function formatSeconds(value: string | number | undefined, day: string): string {
  const n = Number(value);
  if (value === undefined || value === '' || !Number.isFinite(n)) return value === undefined ? '' : String(value);
  const total = Math.floor(n);
  const d = Math.floor(total / 86400);
  const p = (x: number) => String(x).padStart(2, '0');
  const hms = `${p(Math.floor((total % 86400) / 3600))}:${p(Math.floor((total % 3600) / 60))}:${p(total % 60)}`;
  return d ? `${d} ${day} ${hms}` : hms;
}
