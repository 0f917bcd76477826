// The response as the panel shows it: the body turned into text by its
// Content-Type, the status colour, the script logs, the multi-send summary
// and the name of a saved response.
import { parse, stringify } from 'lossless-json';
import type { Model } from '../../api/models';

export type HttpResponse = Model<'HttpResponseDto'> & { url?: string };

export type StatusTone = 'none' | 'success' | 'redirect' | 'client' | 'server';

export function statusTone(status: number | undefined | null): StatusTone {
  if (!status) return 'none';
  if (status >= 500) return 'server';
  if (status >= 400) return 'client';
  if (status >= 300) return 'redirect';
  if (status >= 200) return 'success';
  return 'none';
}

function headerValue(headers: Record<string, string> | undefined, name: string): string {
  if (!headers) return '';
  const k = Object.keys(headers).find((h) => h.toLowerCase() === name.toLowerCase());
  return k ? headers[k] : '';
}

export function contentTypeOf(headers: Record<string, string> | undefined): string {
  return headerValue(headers, 'Content-Type');
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** The bytes of a Base64 text, or null when it is not Base64. */
export function base64Bytes(text: string): Uint8Array | null {
  const t = text.replace(/\s+/g, '');
  if (t.length % 4 !== 0 || !BASE64.test(t)) return null;
  try {
    const bin = atob(t);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

function charsetOf(contentType: string): string {
  const m = /charset\s*=\s*"?([^";\s]+)/i.exec(contentType);
  return m ? m[1] : 'utf-8';
}

function decodeBytes(bytes: Uint8Array, charset: string): string {
  try {
    return new TextDecoder(charset).decode(bytes);
  } catch {
    return new TextDecoder('utf-8').decode(bytes);
  }
}

/** Markup re-indented: one tag a line, one tab a level. */
export function indentMarkup(text: string): string {
  const tokens = text.replace(/>\s*</g, '><').split(/(?=<)|(?<=>)/).map((t) => t.trim()).filter(Boolean);
  let level = 0;
  const lines: string[] = [];
  for (const t of tokens) {
    const closing = /^<\//.test(t);
    const selfClosing = /\/>$/.test(t) || /^<[!?]/.test(t) || /^<(br|hr|img|input|meta|link|area|base|col|embed|source|track|wbr)\b/i.test(t);
    const opening = /^<[^/!?]/.test(t) && !selfClosing;
    if (closing) level = Math.max(0, level - 1);
    lines.push('\t'.repeat(level) + t);
    if (opening) level++;
  }
  return lines.join('\n');
}

/** Lenient JSON: single quotes, trailing commas and unquoted keys accepted. */
function lenientJson(text: string): string | null {
  const fixed = text
    .replace(/'([^'\\]*(?:\\.[^'\\]*)*)'/g, (_m, s: string) => JSON.stringify(s))
    .replace(/([{,]\s*)([A-Za-z_$][\w$]*)\s*:/g, '$1"$2":')
    .replace(/,\s*([}\]])/g, '$1');
  try {
    return stringify(parse(fixed), null, 2) ?? null;
  } catch {
    return null;
  }
}

export interface ShownBody {
  text: string;
  language: 'json' | 'html';
}

/** The response body as text: decoded by charset, markup re-indented, JSON printed keeping large numbers. */
export function responseBodyText(body: string | undefined, headers: Record<string, string> | undefined): ShownBody {
  const ct = contentTypeOf(headers).toLowerCase();
  const raw = body ?? '';
  const bytes = base64Bytes(raw);
  const text = bytes ? decodeBytes(bytes, charsetOf(ct)) : raw;
  if (/text\/html|text\/plain|application\/xml/.test(ct)) return { text: indentMarkup(text), language: 'html' };
  if (/application\/json/.test(ct)) {
    try {
      return { text: stringify(parse(text), null, 2) ?? text, language: 'json' };
    } catch {
      return { text: lenientJson(text) ?? text, language: 'json' };
    }
  }
  return { text, language: 'json' };
}

// ---- script logs ------------------------------------------------------------------

export const LOG_LIMIT = 1500;

type ScriptRun = Model<'ScriptExecutionDto'> | undefined;

/** The fixed lines of a script log, from the area's texts. */
export interface LogTexts {
  notRun: string;
  disabled: string;
  noResult: string;
  noLogs: string;
}

/** One script's log as the "Логи" tab shows it, cut after 1500 characters. */
export function scriptLogText(run: ScriptRun | null, t: LogTexts): string {
  let text: string;
  if (!run) text = t.notRun;
  else if (!run.enabled) text = t.disabled;
  else if (!run.result) text = t.noResult;
  else {
    const logs = run.result.logs ?? [];
    const error = run.result.error ?? '';
    if (!logs.length && !error) text = t.noLogs;
    else text = [...logs, ...(error ? ['', '[ERROR]', error] : [])].join('\n');
  }
  return text.length > LOG_LIMIT ? `${text.slice(0, LOG_LIMIT)}\n… [truncated]` : text;
}

/** Whether the "Логи" tab shows: either script was enabled. */
export const hasLogs = (r: HttpResponse | null | undefined) => !!(r?.scripts?.pre?.enabled || r?.scripts?.post?.enabled);

// ---- multiple send -------------------------------------------------------------------

/** Milliseconds of an ISO-8601 duration (P1DT2H3M4.5S); 0 for a text that is none. */
export function durationMs(text: string): number {
  const m = /^P(?:(\d+(?:\.\d+)?)D)?(?:T(?:(\d+(?:\.\d+)?)H)?(?:(\d+(?:\.\d+)?)M)?(?:(\d+(?:\.\d+)?)S)?)?$/i.exec(text.trim());
  if (!m || text.trim() === 'P' || /T$/i.test(text.trim())) return 0;
  const [d, h, min, s] = m.slice(1).map((v) => (v ? Number(v) : 0));
  return Math.round(((d * 24 + h) * 60 + min) * 60000 + s * 1000);
}

export interface MultiSummary {
  totalMs: number;
  iterations: number;
  averageMs: number;
}

/** "Время работы": durations plus iterations × delay; "Среднее время ответа": durations / count, rounded. */
export function multiSummary(results: readonly { duration?: number }[], delay: string): MultiSummary {
  const sum = results.reduce((a, r) => a + (r.duration ?? 0), 0);
  const n = results.length;
  return { totalMs: sum + n * durationMs(delay), iterations: n, averageMs: n ? Math.round(sum / n) : 0 };
}

// ---- saved responses ---------------------------------------------------------------

/** "Login(3)" for a request named Login with two saved responses; `fallback` ("Ответ") without a name. */
export function savedResponseName(requestName: string | undefined, existing: number, fallback: string): string {
  const name = (requestName ?? '').trim() || fallback;
  return `${name}(${existing + 1})`;
}
