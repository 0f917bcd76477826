// Headers the request gets besides the user's own: the defaults, those of the
// authorization, the body's Content-Type; and which of them a user header
// overrides.
import type { Model } from '../../api/models';
import type { Auth, Body } from '../model';

export type Header = Model<'HttpHeader'>;

export const RAW_FORMATS = ['JSON', 'XML', 'TEXT', 'JavaScript', 'HTML'] as const;
export type RawFormat = (typeof RAW_FORMATS)[number];

export const RAW_CONTENT_TYPE: Record<RawFormat, string> = {
  JSON: 'application/json',
  XML: 'application/xml',
  TEXT: 'text/plain',
  JavaScript: 'application/javascript',
  HTML: 'text/html',
};

export const RAW_FORMAT_KEY = 'zevu_rest_raw_body_format';

export function storedRawFormat(): RawFormat {
  try {
    const v = globalThis.localStorage?.getItem(RAW_FORMAT_KEY);
    return RAW_FORMATS.find((f) => f === v) ?? 'JSON';
  } catch {
    return 'JSON';
  }
}

/** The body's Content-Type: by raw format, by the file's type, or the form kinds'. */
export function bodyContentType(body: Body | undefined, format: RawFormat): string | null {
  switch (body?.type) {
    case 'RAW':
      return RAW_CONTENT_TYPE[format];
    case 'FORM_DATA':
      return 'multipart/form-data';
    case 'FORM_URLENCODED':
      return 'application/x-www-form-urlencoded';
    case 'FILE':
      return body.file?.contentType || 'application/octet-stream';
    default:
      return null;
  }
}

/** The UTF-8 bytes of a text in Base64. */
export function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin);
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** Authorization headers of BASIC and BEARER (AWS is signed apart, as it needs the whole request). */
export function simpleAuthHeaders(auth: Auth | undefined): { key: string; value: string }[] {
  if (!auth) return [];
  if (auth.type === 'BASIC') return [{ key: 'Authorization', value: `Basic ${base64Utf8(`${str(auth.username).trim()}:${str(auth.password).trim()}`)}` }];
  if (auth.type === 'BEARER') return [{ key: 'Authorization', value: `Bearer ${str(auth.token).trim()}` }];
  return [];
}

export interface DefaultHeader {
  key: string;
  value: string;
  /** the enabled user header that replaces it (its spelling), if any */
  overriddenBy: string | null;
}

/** The defaults the table shows on demand, in order, with their override marks. */
export function defaultHeaders(opts: {
  hostText: string;
  auth: { key: string; value: string }[];
  contentType: string | null;
  user: readonly Header[];
}): DefaultHeader[] {
  const base = [
    { key: 'Accept', value: '*/*' },
    { key: 'Connection', value: 'keep-alive' },
    { key: 'User-Agent', value: 'Apache-HttpClient/4.5.8' },
    { key: 'Host', value: opts.hostText },
    { key: 'Accept-Encoding', value: 'gzip, deflate, br' },
    ...opts.auth,
    ...(opts.contentType ? [{ key: 'Content-Type', value: opts.contentType }] : []),
  ];
  return base.map((h) => {
    const user = opts.user.find((u) => u.enabled !== false && (u.key ?? '').trim().toLowerCase() === h.key.toLowerCase());
    return { ...h, overriddenBy: user ? (user.key ?? '').trim() : null };
  });
}

/** Names offered for a header row. */
export const STANDARD_HEADERS = [
  'Accept', 'Accept-Charset', 'Accept-Encoding', 'Accept-Language', 'Authorization', 'Cache-Control', 'Connection', 'Content-Disposition',
  'Content-Encoding', 'Content-Length', 'Content-Type', 'Cookie', 'Date', 'Expect', 'Forwarded', 'From', 'Host', 'If-Match',
  'If-Modified-Since', 'If-None-Match', 'If-Range', 'If-Unmodified-Since', 'Max-Forwards', 'Origin', 'Pragma', 'Prefer', 'Proxy-Authorization',
  'Range', 'Referer', 'TE', 'Upgrade', 'User-Agent', 'Via', 'X-Request-ID', 'X-Correlation-ID', 'X-Forwarded-For', 'X-Forwarded-Host',
  'X-Forwarded-Proto', 'X-Requested-With',
];
