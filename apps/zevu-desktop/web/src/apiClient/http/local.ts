// Sending from the page itself ("Запрос будет выполнен из браузера"): the
// request the web view's own HTTP client makes, and the response as the
// panel shows it. Placeholders are not replaced and no script runs.
import type { HttpForm } from '../model';
import { addressFromRows } from './address';
import { base64Utf8 } from './headers';
import type { HttpResponse } from './response';

const NO_BODY = new Set(['GET', 'HEAD', 'DELETE', 'OPTIONS']);

export interface LocalRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string;
}

/**
 * The address with the enabled query rows; the enabled user headers plus
 * the body's Content-Type and the authorization headers, each of these left
 * out when a user header has its name; the raw content as body for methods
 * that carry one.
 */
export function localRequest(form: HttpForm, contentType: string | null, authHeaders: { key: string; value: string }[]): LocalRequest {
  const method = (form.method ?? 'GET').toLowerCase();
  const headers: Record<string, string> = {};
  const user = (form.headers ?? []).filter((h) => h.enabled !== false && (h.key ?? '').trim() !== '');
  const has = (name: string) => user.some((h) => (h.key ?? '').trim().toLowerCase() === name.toLowerCase());
  for (const h of user) headers[(h.key ?? '').trim()] = h.value ?? '';
  if (contentType && form.body.type === 'RAW' && !has('Content-Type')) headers['Content-Type'] = contentType;
  for (const a of authHeaders) if (!has(a.key)) headers[a.key] = a.value;
  const out: LocalRequest = { url: addressFromRows(form.url ?? '', form.httpParams ?? []), method, headers };
  if (!NO_BODY.has(method.toUpperCase()) && form.body.type === 'RAW') out.body = form.body.content ?? '';
  return out;
}

/** Sends it and answers the response as shown: the received text as UTF-8 Base64, only Content-Type, elapsed ms, Content-Length. */
export async function sendLocal(req: LocalRequest, signal?: AbortSignal): Promise<HttpResponse> {
  const t0 = performance.now();
  const res = await fetch(req.url, { method: req.method.toUpperCase(), headers: req.headers, body: req.body, signal, credentials: 'omit' });
  const text = await res.text();
  let data = text;
  const ct = res.headers.get('Content-Type') ?? '';
  if (/json/i.test(ct)) {
    try {
      data = JSON.stringify(JSON.parse(text));
    } catch {
      data = text;
    }
  }
  const length = res.headers.get('Content-Length');
  return {
    status: res.status,
    duration: Math.round(performance.now() - t0),
    size: length !== null && length !== '' ? Number(length) : undefined,
    headers: ct ? { 'Content-Type': ct } : {},
    body: base64Utf8(data),
    url: req.url,
  };
}
