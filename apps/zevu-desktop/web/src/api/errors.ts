// The common error display: what toast a failed call shows. The functions
// here compute the toast; ../frame/toast.ts shows it.
import { isResponseError } from './runtime';

export type ToastKind = 'success' | 'info' | 'warning' | 'error';

export interface ToastSpec {
  kind: ToastKind;
  title?: string;
  description?: string;
  key?: string;
  duration?: number;
  onClick?: () => void;
  /** a button in the toast doing what its click does, for the keyboard */
  action?: { label: string; onClick: () => void };
}

/** Words the display needs in the interface's language. */
export interface DisplayTexts {
  anErrorOccurred: string;
}

const REASONS: Record<number, string> = {
  400: 'Bad Request', 401: 'Unauthorized', 402: 'Payment Required', 403: 'Forbidden', 404: 'Not Found',
  405: 'Method Not Allowed', 406: 'Not Acceptable', 408: 'Request Timeout', 409: 'Conflict', 410: 'Gone',
  411: 'Length Required', 412: 'Precondition Failed', 413: 'Payload Too Large', 414: 'URI Too Long',
  415: 'Unsupported Media Type', 416: 'Range Not Satisfiable', 422: 'Unprocessable Entity', 423: 'Locked',
  424: 'Failed Dependency', 425: 'Too Early', 426: 'Upgrade Required', 428: 'Precondition Required',
  429: 'Too Many Requests', 431: 'Request Header Fields Too Large', 451: 'Unavailable For Legal Reasons',
  500: 'Internal Server Error', 501: 'Not Implemented', 502: 'Bad Gateway', 503: 'Service Unavailable',
  504: 'Gateway Timeout', 505: 'HTTP Version Not Supported', 507: 'Insufficient Storage',
};

/** The status text of an answer; the standard phrase when the transport carried none (HTTP/2). */
export function statusText(status: number, text: string | undefined): string {
  return text && text.trim() ? text : (REASONS[status] ?? '');
}

interface AnswerLike {
  status?: unknown;
  statusText?: unknown;
  url?: unknown;
  text?: () => Promise<string>;
  clone?: () => AnswerLike;
}

function isAnswer(v: unknown): v is AnswerLike {
  return !!v && typeof v === 'object' && typeof (v as AnswerLike).text === 'function';
}

/** Reads an answer's body as JSON: a record, or an empty record (failed when not JSON). */
export async function readBody(value: unknown): Promise<{ body: Record<string, unknown>; failed: boolean }> {
  if (!isAnswer(value)) return { body: {}, failed: true };
  try {
    const source = typeof value.clone === 'function' ? value.clone() : value;
    const parsed: unknown = JSON.parse(await source.text!());
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) return { body: parsed as Record<string, unknown>, failed: false };
    return { body: {}, failed: false };
  } catch {
    return { body: {}, failed: true };
  }
}

function textual(v: unknown): string | undefined {
  if (typeof v === 'string') return v.trim() ? v : undefined;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return undefined;
}

/** The message a record carries: its "message", else its "error". */
export function bodyMessage(body: Record<string, unknown>): string | undefined {
  return textual(body.message) ?? textual(body.error);
}

/** The toast for a failed answer (or anything that may not be one). */
export async function errorToastFromAnswer(value: unknown, texts: DisplayTexts): Promise<ToastSpec> {
  const { body, failed } = await readBody(value);
  const message = bodyMessage(body);
  const v = (value ?? {}) as AnswerLike;
  const status = typeof v.status === 'number' ? v.status : undefined;
  const key = typeof v.url === 'string' ? v.url : undefined;
  if (status === undefined) {
    return { kind: 'error', key, description: message ?? texts.anErrorOccurred };
  }
  const code = typeof body.errorCode === 'string' && body.errorCode.trim() ? body.errorCode : undefined;
  const title = code ?? `${status} ${statusText(status, typeof v.statusText === 'string' ? v.statusText : '')}`.trimEnd();
  let description = message;
  if (description === undefined) {
    description = texts.anErrorOccurred;
    if (body.path !== undefined && body.path !== null) description += ` \n ${String(body.path)}`;
  }
  return { kind: 'error', key, title, description };
}

/** The message of any error value. */
export function messageOfError(e: unknown, texts: DisplayTexts): string {
  if (typeof e === 'string') return e.length ? e : texts.anErrorOccurred;
  if (e instanceof Error) return e.message ? e.message : texts.anErrorOccurred;
  if (e && typeof e === 'object') return bodyMessage(e as Record<string, unknown>) ?? texts.anErrorOccurred;
  return texts.anErrorOccurred;
}

/** Summary of an answer, kept by screens that store failed results. */
export async function answerSummary(res: Response): Promise<{ status: number; statusText: string; url: string; message?: string; error?: string }> {
  const { body } = await readBody(res);
  return {
    status: res.status,
    statusText: statusText(res.status, res.statusText),
    url: res.url,
    message: bodyMessage(body),
    error: textual(body.error),
  };
}

/** 403 answers go to the nearest error boundary instead of a toast. */
export function isForbidden(e: unknown): boolean {
  return isResponseError(e) && e.response.status === 403;
}

/**
 * What the default handling of a failed read or write shows: nothing for a
 * 403 (the boundary takes it), the answer's toast for another failed answer,
 * the error's message otherwise.
 */
export async function defaultFailureToast(e: unknown, texts: DisplayTexts): Promise<ToastSpec | null> {
  if (isForbidden(e)) return null;
  if (isResponseError(e)) return errorToastFromAnswer(e.response, texts);
  return { kind: 'error', description: messageOfError(e, texts) };
}
