// ksqlDB, the parts without a screen: query states and the menu a query
// offers, the errors of a script's results, and the live query "Запрос":
// its own STOMP connection, the start object sent to "/app/live/ksql", the
// reply naming the destination of the rows, and the rows. The live query
// ends by itself, with its reason, when the reply does not come in time
// (a backend that serves no such destination never answers).
import type { Model } from '../../../api/models';
import { LiveConnection, type LiveOptions, type LiveState } from '../../../live/connection';

export type KsqlQuery = Model<'KsqlQueryDto'>;
export type QueryState = Model<'QueryState'>;
export type StatementResult = Model<'KsqlStatementResultDto'>;

export const QUERY_STATES: readonly QueryState[] = ['RUNNING', 'ERROR', 'UNRESPONSIVE', 'PAUSED'];

/** The state as its text key: one of the four, else "unknown". */
export const stateKey = (s: string | undefined) => QUERY_STATES.find((q) => q === s) ?? 'unknown';

export type QueryAction = 'pause' | 'resume' | 'delete';

/**
 * The menu of a query: none for a query that is not persistent; "Остановить"
 * while it runs, else "Запустить"; and "Удалить".
 */
export function queryActions(q: Pick<KsqlQuery, 'type' | 'state'>): QueryAction[] {
  if (q.type !== 'PERSISTENT') return [];
  return [q.state === 'RUNNING' ? 'pause' : 'resume', 'delete'];
}

/** The results of a script that carry an error, with their query ids. */
export function scriptErrors(results: readonly StatementResult[] | undefined): { error: string; queryId?: string }[] {
  return (results ?? []).filter((r) => !!r.error).map((r) => ({ error: r.error ?? '', queryId: r.queryId || undefined }));
}

/** The sort direction of a list from the address ("sortDirection", any case); ascending unless "DESC". */
export const sortOrder = (v: string | null): Model<'SortOrder'> => (v?.toUpperCase() === 'DESC' ? 'DESC' : 'ASC');

// ---- the live query --------------------------------------------------------

export const KSQL_REPLY_QUEUE = '/user/queue/live/ksql';
export const KSQL_START_DESTINATION = '/app/live/ksql';
/** How long the live query waits for the reply to its start before it ends itself. */
export const KSQL_REPLY_TIMEOUT_MS = 10_000;

export type KsqlLiveError =
  | { kind: 'noReply'; seconds: number }
  | { kind: 'reply'; text: string }
  | { kind: 'topic'; text: string }
  | { kind: 'badReply'; text: string }
  | { kind: 'connection'; text: string };

export type KsqlLiveStatus = 'idle' | 'waiting' | 'live';

const asText = (v: unknown) => (typeof v === 'string' ? v : JSON.stringify(v));

function errorText(v: unknown): string {
  const m = v && typeof v === 'object' ? (v as { message?: unknown }).message : undefined;
  return typeof m === 'string' && m !== '' ? m : asText(v);
}

function parse(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    return undefined;
  }
}

/** The reply to the start: the rows' destination, or why the query cannot go on. */
export function readKsqlReply(body: string): { topic: string } | { error: KsqlLiveError } {
  const r = parse(body);
  if (!r || typeof r !== 'object' || Array.isArray(r)) return { error: { kind: 'badReply', text: body.slice(0, 200) } };
  const { topic, error } = r as { topic?: unknown; error?: unknown };
  if (error !== undefined && error !== null && error !== '') return { error: { kind: 'reply', text: errorText(error) } };
  if (typeof topic !== 'string' || topic === '') return { error: { kind: 'badReply', text: body.slice(0, 200) } };
  return { topic };
}

export type KsqlItem = { type: 'HEADER'; columns: string[] } | { type: 'QUERY_RESULT'; values: unknown[] } | { type: 'OTHER' };

/** One message on the rows' destination (its fields at the top or under `message`). */
export function readKsqlItem(body: string): KsqlItem | { error: KsqlLiveError } {
  const p = parse(body);
  if (!p || typeof p !== 'object') return { type: 'OTHER' };
  const top = p as { topicError?: unknown; message?: unknown };
  if (top.topicError !== undefined && top.topicError !== null) return { error: { kind: 'topic', text: errorText(top.topicError) } };
  const m = (top.message && typeof top.message === 'object' ? top.message : p) as { type?: unknown; columnNames?: unknown; row?: unknown };
  if (m.type === 'HEADER' && Array.isArray(m.columnNames)) return { type: 'HEADER', columns: m.columnNames.map(String) };
  if (m.type === 'QUERY_RESULT') {
    const row = m.row as unknown;
    const values = Array.isArray(row) ? row : row && typeof row === 'object' && Array.isArray((row as { values?: unknown }).values) ? (row as { values: unknown[] }).values : null;
    if (values) return { type: 'QUERY_RESULT', values };
  }
  return { type: 'OTHER' };
}

/** A row as the table shows it: each value under its column's name (values beyond the columns under their position). */
export function pairRow(columns: readonly string[], values: readonly unknown[]): Record<string, string> {
  const out: Record<string, string> = {};
  values.forEach((v, i) => {
    out[columns[i] ?? String(i)] = v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
  });
  return out;
}

export interface KsqlLiveEvents {
  onStatus(s: KsqlLiveStatus): void;
  onHeader(columns: string[]): void;
  onRow(row: Record<string, string>): void;
  /** the query ended by itself (it has stopped when this is called) */
  onError(e: KsqlLiveError): void;
}

export interface KsqlLiveOptions extends Pick<LiveOptions, 'url' | 'WebSocketImpl' | 'logger'> {
  replyTimeoutMs?: number;
}

export class KsqlLive {
  private conn: LiveConnection | null = null;
  private unlisten: (() => void) | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private dataTopic: string | null = null;
  private columns: string[] = [];
  private running = false;

  constructor(private readonly opts: KsqlLiveOptions, private readonly events: KsqlLiveEvents) {}

  get isRunning() {
    return this.running;
  }

  start(start: { broker: string; ksql: string }): void {
    if (this.running) return;
    this.running = true;
    this.columns = [];
    this.dataTopic = null;
    const conn = new LiveConnection({ url: this.opts.url, WebSocketImpl: this.opts.WebSocketImpl, logger: this.opts.logger, reconnectDelay: 0 });
    this.conn = conn;
    this.events.onStatus('waiting');
    let sent = false;
    this.unlisten = conn.onChange((s: LiveState) => {
      if (this.conn !== conn || !this.running) return;
      if (s.error) return this.fail({ kind: 'connection', text: s.error });
      if (s.connected && !sent) {
        sent = true;
        conn.subscribe(KSQL_REPLY_QUEUE, (m) => this.reply(conn, m.body));
        conn.send(KSQL_START_DESTINATION, start);
        const ms = this.opts.replyTimeoutMs ?? KSQL_REPLY_TIMEOUT_MS;
        this.timer = setTimeout(() => {
          if (this.conn === conn && this.running && !this.dataTopic) this.fail({ kind: 'noReply', seconds: Math.ceil(ms / 1000) });
        }, ms);
        return;
      }
      if (!s.connected && !s.connecting && sent) this.fail({ kind: 'connection', text: 'connection closed' });
    });
    conn.connect();
  }

  private reply(conn: LiveConnection, body: string) {
    if (this.conn !== conn || !this.running || this.dataTopic) return;
    this.clearTimer();
    const r = readKsqlReply(body);
    if ('error' in r) return this.fail(r.error);
    this.dataTopic = r.topic;
    conn.subscribe(r.topic, (m) => this.item(conn, m.body));
    this.events.onStatus('live');
  }

  private item(conn: LiveConnection, body: string) {
    if (this.conn !== conn || !this.running) return;
    const it = readKsqlItem(body);
    if ('error' in it) return this.fail(it.error);
    if (it.type === 'HEADER') {
      this.columns = it.columns;
      this.events.onHeader(it.columns);
    } else if (it.type === 'QUERY_RESULT') this.events.onRow(pairRow(this.columns, it.values));
  }

  private clearTimer() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private fail(e: KsqlLiveError) {
    void this.stop();
    this.events.onError(e);
  }

  /** Ends the query: nothing more reaches the page; the connection closes. */
  stop(): Promise<void> {
    if (!this.running) return Promise.resolve();
    this.running = false;
    this.clearTimer();
    this.unlisten?.();
    this.unlisten = null;
    const conn = this.conn;
    this.conn = null;
    this.events.onStatus('idle');
    if (!conn) return Promise.resolve();
    if (this.dataTopic) conn.unsubscribe(this.dataTopic);
    conn.unsubscribe(KSQL_REPLY_QUEUE);
    this.dataTopic = null;
    return conn.disconnect();
  }
}
