// The log of a live session (WebSocket, Socket.IO, GraphQL subscriptions,
// gRPC streams): newest first, at most LOG_LIMIT entries (adding to a full
// log drops the oldest and says so), filtered by direction, searched, and
// exported oldest first. Header values that carry credentials are left out
// of what is written to a file unless the user asks for them.

export const LOG_LIMIT = 5000;

export type EntryType = 'incoming' | 'outgoing' | 'system';

export interface LogEntry {
  id: string;
  type: EntryType;
  /** system entries: CONNECT, DISCONNECT, ERROR, CONNECT_ERROR, ACK, ACK_TIMEOUT, BASELINE_INFO, LISTENING */
  kind?: string;
  ts: string;
  text: string;
  format?: string;
  body?: string;
  eventName?: string;
  args?: unknown[];
  argsPreview?: string;
  /** the row's one-line text (GraphQL entries: the body, white space collapsed) */
  preview?: string;
  details?: Record<string, unknown>;
}

export interface SessionLog {
  /** newest first */
  entries: LogEntry[];
  /** the oldest entries were dropped to keep the limit */
  trimmed: boolean;
}

export const emptyLog = (): SessionLog => ({ entries: [], trimmed: false });

let counter = 0;
export const entryId = () => `${Date.now().toString(36)}-${(counter++).toString(36)}`;

/** Adds entries given oldest first; the log keeps the newest `limit`. */
export function addEntries(log: SessionLog, added: LogEntry[], limit = LOG_LIMIT): SessionLog {
  if (added.length === 0) return log;
  const fresh = added.length > limit ? added.slice(added.length - limit) : added;
  const merged = [...fresh].reverse().concat(log.entries);
  const over = merged.length > limit || added.length > limit;
  return { entries: over ? merged.slice(0, limit) : merged, trimmed: log.trimmed || over };
}

/** "HH:MM:SS.mmm" of an ISO time, local clock. */
export function displayTime(ts: string): string {
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return ts;
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}.${p(d.getMilliseconds(), 3)}`;
}

/** The arguments as JSON, cut to 200 characters with "…". */
export function argsPreview(args: unknown[] | undefined): string {
  if (!args) return '';
  let s: string;
  try {
    s = JSON.stringify(args) ?? '';
  } catch {
    s = String(args);
  }
  return s.length > 200 ? `${s.slice(0, 200)}…` : s;
}

export type LogFilter = 'all' | 'incoming' | 'outgoing' | 'system';

function searchable(e: LogEntry): string {
  const parts = [e.text, e.body ?? '', e.eventName ?? '', e.argsPreview ?? '', e.preview ?? ''];
  if (e.args !== undefined) parts.push(safeJson(e.args));
  if (e.details) parts.push(safeJson(e.details));
  return parts.join('\n').toLowerCase();
}

function safeJson(v: unknown): string {
  try {
    return JSON.stringify(v) ?? '';
  } catch {
    return '';
  }
}

export function filterLog(entries: readonly LogEntry[], filter: LogFilter, search: string): LogEntry[] {
  const q = search.trim().toLowerCase();
  return entries.filter((e) => (filter === 'all' || e.type === filter) && (!q || searchable(e).includes(q)));
}

// Header names whose values are credentials; compared without case.
const SECRET_HEADER = /^(authorization|proxy-authorization|cookie|set-cookie|x-api-key|api-key|x-auth-token|x-access-token)$|token|secret|password/i;

export const HIDDEN = '[скрыто]';

export function isSecretHeader(name: string): boolean {
  return SECRET_HEADER.test(name.trim());
}

/** Header rows (or a name-to-value map) with the values of credential headers replaced. */
export function hideSecrets<T>(v: T): T {
  if (Array.isArray(v)) {
    return v.map((row) =>
      row && typeof row === 'object' && 'key' in row && typeof (row as { key: unknown }).key === 'string' && isSecretHeader((row as { key: string }).key)
        ? { ...row, value: HIDDEN }
        : row,
    ) as T;
  }
  if (v && typeof v === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, val] of Object.entries(v)) out[k] = isSecretHeader(k) && typeof val === 'string' ? HIDDEN : val;
    return out as T;
  }
  return v;
}

/** An entry as written to a file: its handshake headers without credentials unless `secrets`. */
function entryForFile(e: LogEntry, secrets: boolean): LogEntry {
  if (secrets || !e.details) return e;
  const details: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(e.details)) details[k] = typeof v === 'object' && v !== null ? hideSecrets(v) : v;
  return { ...e, details };
}

export interface ExportOptions {
  url: string;
  now?: Date;
  /** write credential header values as they are */
  secrets?: boolean;
}

/** "Экспорт лога" as JSON: {exportedAt, url, entries oldest first}. */
export function exportJson(shown: readonly LogEntry[], o: ExportOptions): string {
  const entries = [...shown].reverse().map((e) => entryForFile(e, !!o.secrets));
  return JSON.stringify({ exportedAt: (o.now ?? new Date()).toISOString(), url: o.url, entries }, null, 2);
}

/** "Экспорт лога" as text: a line per entry, oldest first. */
export function exportTxt(shown: readonly LogEntry[]): string {
  return [...shown]
    .reverse()
    .map((e) => `${displayTime(e.ts)}  ${e.eventName ? `[${e.eventName}] ` : ''}${e.preview || e.argsPreview || e.text}`)
    .join('\n');
}

export interface SessionFileOptions extends ExportOptions {
  request: Record<string, unknown>;
}

/** "Сохранить сессию": {savedAt, request, url, entries oldest first}; header values of credentials hidden unless `secrets`. */
export function sessionFile(entries: readonly LogEntry[], o: SessionFileOptions): string {
  const secrets = !!o.secrets;
  const request = secrets ? o.request : { ...o.request, ...(o.request.headers ? { headers: hideSecrets(o.request.headers) } : {}) };
  return JSON.stringify(
    { savedAt: (o.now ?? new Date()).toISOString(), request, url: o.url, entries: [...entries].reverse().map((e) => entryForFile(e, secrets)) },
    null,
    2,
  );
}

/** What "Копировать сообщение" copies: the body, or the arguments as JSON. */
export function copyText(e: LogEntry): string {
  if (e.args !== undefined) return JSON.stringify(e.args, null, 2);
  return e.body ?? e.text;
}
