// The AWS Signature Version 4 headers the page shows for an AWS_SIGNATURE
// request, signed in the page (aws4fetch) over the address with the enabled
// query rows, the method, the payload and the enabled user headers.
import { AwsV4Signer } from 'aws4fetch';

export interface SigV4Input {
  url: string;
  method: string;
  /** the raw content, or the urlencoded pairs; empty for GET, HEAD, DELETE and OPTIONS */
  payload: string;
  /** enabled user headers (name, value), Content-Type included */
  headers: { key: string; value: string }[];
  accessKey: string;
  secretKey: string;
  region: string;
  serviceName: string;
  sessionToken?: string;
  /** "YYYYMMDDTHHMMSSZ"; now when absent */
  datetime?: string;
}

const LEFT_OUT = new Set(['authorization', 'x-amz-content-sha256', 'x-amz-date', 'x-amz-security-token']);
// Never signed (the AWS SDKs leave them out: proxies change them).
const UNSIGNED = new Set(['user-agent', 'expect', 'x-amzn-trace-id']);
const NO_PAYLOAD = new Set(['GET', 'HEAD', 'DELETE', 'OPTIONS']);

/** The payload signed: the content, or nothing for methods without a body. */
export function signedPayload(method: string, content: string): string {
  return NO_PAYLOAD.has(method.toUpperCase()) ? '' : content;
}

/** The urlencoded form of rows: key=value joined by "&", both URL-encoded. */
export function urlencodedPayload(rows: { key?: string; value?: string; enabled?: boolean }[]): string {
  return rows
    .filter((r) => r.enabled !== false && (r.key ?? '') !== '')
    .map((r) => `${encodeURIComponent(r.key ?? '')}=${encodeURIComponent(r.value ?? '')}`)
    .join('&');
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** True when the four required fields are filled. */
export function canSign(i: Pick<SigV4Input, 'accessKey' | 'secretKey' | 'region' | 'serviceName'>): boolean {
  return [i.accessKey, i.secretKey, i.region, i.serviceName].every((v) => (v ?? '').trim() !== '');
}

/** Authorization, X-Amz-Content-Sha256, X-Amz-Date and, with a session token, X-Amz-Security-Token. */
export async function sigV4Headers(i: SigV4Input): Promise<{ key: string; value: string }[]> {
  const url = /^[a-z][a-z0-9+.-]*:\/\//i.test(i.url) ? i.url : `https://${i.url}`;
  const method = i.method.toUpperCase();
  const payload = signedPayload(method, i.payload);
  const hash = await sha256Hex(payload);
  const headers = new Headers();
  for (const h of i.headers) if (h.key && !LEFT_OUT.has(h.key.toLowerCase()) && !UNSIGNED.has(h.key.toLowerCase())) headers.append(h.key, h.value);
  headers.set('X-Amz-Content-Sha256', hash);
  const signer = new AwsV4Signer({
    url,
    method,
    headers,
    body: payload,
    accessKeyId: i.accessKey.trim(),
    secretAccessKey: i.secretKey.trim(),
    sessionToken: i.sessionToken?.trim() || undefined,
    region: i.region.trim(),
    service: i.serviceName.trim(),
    datetime: i.datetime,
    // Content-Type and every other given header are signed.
    allHeaders: true,
  });
  const signed = await signer.sign();
  const out = [
    { key: 'Authorization', value: signed.headers.get('Authorization') ?? '' },
    { key: 'X-Amz-Content-Sha256', value: hash },
    { key: 'X-Amz-Date', value: signed.headers.get('X-Amz-Date') ?? '' },
  ];
  const token = signed.headers.get('X-Amz-Security-Token');
  if (token) out.push({ key: 'X-Amz-Security-Token', value: token });
  return out;
}
