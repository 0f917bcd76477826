// The three multipart uploads go through the platform's HTTP client with the
// same base-address, credentials and authorization rules as the typed calls;
// the platform sets the multipart content type with its boundary.
import { isInsideShell } from './where';
import { credentialsMode, httpBase } from './address';
import { bodyMessage, readBody, statusText } from './errors';
import { encodeQuery } from './runtime';

/** A failed upload: the status line and the backend's message. */
export class UploadError extends Error {
  override name = 'UploadError';
  constructor(public readonly status: number, message: string) {
    super(message);
  }
}

export function uploadRequest(path: string, form: FormData, query: Record<string, unknown> = {}): { url: string; init: RequestInit } {
  const qs = encodeQuery(query);
  const base = httpBase();
  const headers: Record<string, string> = {};
  if (!isInsideShell()) {
    let token: string | null = null;
    try {
      token = globalThis.localStorage?.getItem('token') ?? null;
    } catch {
      token = null;
    }
    if (token) headers.Authorization = `Bearer ${token}`;
  }
  return {
    url: `${base}${path}${qs ? `?${qs}` : ''}`,
    init: { method: 'POST', body: form, headers, credentials: base ? 'omit' : credentialsMode() },
  };
}

async function upload(path: string, form: FormData, query?: Record<string, unknown>): Promise<unknown> {
  const { url, init } = uploadRequest(path, form, query);
  const res = await fetch(url, init);
  if (res.status < 200 || res.status > 299) {
    const { body } = await readBody(res);
    throw new UploadError(res.status, bodyMessage(body) ?? `${res.status} ${statusText(res.status, res.statusText)}`);
  }
  const text = await res.text();
  try {
    return text ? JSON.parse(text) : undefined;
  } catch {
    return text;
  }
}

/** AddReview: "attachments" once per file, "rate", "comment". */
export function addReview(p: { attachments?: Blob[]; rate: string; comment: string }) {
  const form = new FormData();
  for (const f of p.attachments ?? []) form.append('attachments', f, (f as File).name ?? 'attachment');
  form.append('rate', p.rate);
  form.append('comment', p.comment);
  return upload('/core/reviews', form);
}

/** UploadParamFile: the workbook under "file"; answers {name}. */
export function uploadParamFile(file: Blob) {
  const form = new FormData();
  form.append('file', file, (file as File).name ?? 'params.xlsx');
  return upload('/core/resources/params', form) as Promise<{ name?: string }>;
}

/** ImportCollection: "source" only when given; collectionName and type in the query. */
export function importCollection(p: { source?: Blob; collectionName?: string; type?: string }) {
  const form = new FormData();
  if (p.source) form.append('source', p.source, (p.source as File).name ?? 'collection');
  return upload('/core/api/collections/import', form, { collectionName: p.collectionName, type: p.type });
}

/** AddAvatar: the large and the small picture under "large" and "small". */
export function addAvatar(p: { large: Blob; small: Blob }) {
  const form = new FormData();
  form.append('large', p.large, (p.large as File).name ?? 'large.jpg');
  form.append('small', p.small, (p.small as File).name ?? 'small.jpg');
  return upload('/core/avatar', form);
}
