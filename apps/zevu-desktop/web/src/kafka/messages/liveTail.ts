// The live tail of a topic: its own STOMP connection to the live endpoint,
// the start object sent to "/app/live/kafka", the reply on
// "/user/queue/live/kafka" naming the destination that carries the
// records, and the records, handed over in batches (on an animation frame,
// at most one every 100 ms) so that a fast topic costs ten table updates a
// second and leaves the page's time to reading the socket. The table
// keeps the last 500 records. Stopping drops what has not been handed over
// yet and ignores everything that still arrives.
import type { Model } from '../../api/models';
import { LiveConnection, type LiveOptions, type LiveState } from '../../live/connection';

export type TopicMessage = Model<'TopicMessage'>;

/** The most records the live table keeps; the oldest go first. */
export const LIVE_LIMIT = 500;
/** A second stop this soon after the first is ignored. */
export const STOP_GUARD_MS = 100;
/** Records are handed over to the page at most this often. */
export const HAND_OVER_MS = 100;

export const REPLY_QUEUE = '/user/queue/live/kafka';
export const START_DESTINATION = '/app/live/kafka';

export interface LiveStart {
  broker: string;
  topicName: string;
  keySerde?: string;
  valueSerde?: string;
  /** the partitions to read; empty for all */
  partitions: number[];
}

/** Why a live tail ended by itself; the page says it in its status line. */
export type LiveError =
  | { kind: 'reply'; text: string }
  /** the backend could not start reading the topic (it says so once, then stays silent) */
  | { kind: 'topic'; text: string }
  | { kind: 'noTopic' }
  | { kind: 'badReply'; detail: string }
  | { kind: 'badMessage'; detail: string }
  | { kind: 'connection'; text: string };

/** "live" once the backend's first event on the records' destination says it reads from the topic's end. */
export type LiveStatus = 'idle' | 'connecting' | 'live';

/** The records after a batch arrived: appended at the end, the oldest dropped beyond `limit`. */
export function appendCapped<T>(rows: readonly T[], incoming: readonly T[], limit = LIVE_LIMIT): T[] {
  if (incoming.length === 0) return rows as T[];
  if (incoming.length >= limit) return incoming.slice(incoming.length - limit);
  const drop = Math.max(0, rows.length + incoming.length - limit);
  return [...(drop ? rows.slice(drop) : rows), ...incoming];
}

/** The error of a reply that names one: a text as it is, anything else as JSON. */
export function replyErrorText(error: unknown): string {
  return typeof error === 'string' ? error : JSON.stringify(error);
}

/** What a reply on the reply queue says: the destination, or why the live tail cannot go on. */
export function readReply(body: string): { topic: string } | { error: LiveError } {
  let reply: unknown;
  try {
    reply = JSON.parse(body);
  } catch (e) {
    return { error: { kind: 'badReply', detail: (e as Error).message } };
  }
  if (!reply || typeof reply !== 'object' || Array.isArray(reply)) return { error: { kind: 'badReply', detail: String(body).slice(0, 200) } };
  const r = reply as { topic?: unknown; error?: unknown };
  if (r.error !== undefined && r.error !== null && r.error !== '') return { error: { kind: 'reply', text: replyErrorText(r.error) } };
  if (typeof r.topic !== 'string' || r.topic === '') return { error: { kind: 'noTopic' } };
  return { topic: r.topic };
}

export type LiveItem =
  | { type: 'MESSAGE'; record: TopicMessage }
  | { type: 'CONSUMING'; consuming: Model<'KafkaTopicMessageConsuming'> }
  | { type: 'OTHER' };

/**
 * One message on the records' destination; only MESSAGE items become rows.
 * A `topicError` (the topic could not be read, so nothing more will come)
 * ends the live tail with its message.
 */
export function readItem(body: string): LiveItem | { error: LiveError } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch (e) {
    return { error: { kind: 'badMessage', detail: (e as Error).message } };
  }
  const failed = (parsed as { topicError?: unknown } | null)?.topicError;
  if (failed !== undefined && failed !== null) {
    const message = (failed as { message?: unknown }).message;
    return { error: { kind: 'topic', text: typeof message === 'string' && message !== '' ? message : replyErrorText(failed) } };
  }
  const m = (parsed as { message?: { type?: unknown; message?: unknown; consuming?: unknown } } | null)?.message;
  if (m?.type === 'MESSAGE' && m.message && typeof m.message === 'object') return { type: 'MESSAGE', record: m.message as TopicMessage };
  if (m?.type === 'CONSUMING' && m.consuming && typeof m.consuming === 'object') return { type: 'CONSUMING', consuming: m.consuming as Model<'KafkaTopicMessageConsuming'> };
  return { type: 'OTHER' };
}

export interface LiveTailEvents {
  onStatus(status: LiveStatus): void;
  /**
   * a batch of records, in arrival order, and how many arrived since the
   * last batch (more than the batch when a burst outran what can be shown)
   */
  onRecords(records: TopicMessage[], arrived: number): void;
  onConsuming?(consuming: Model<'KafkaTopicMessageConsuming'>): void;
  /** the live tail ended by itself (it has stopped when this is called) */
  onError(error: LiveError): void;
}

export interface LiveTailOptions extends Pick<LiveOptions, 'url' | 'WebSocketImpl' | 'logger' | 'connectHeaders'> {
  /** runs a batch hand-over once, `waitMs` from now (then on the next animation frame in a page); gives its cancel */
  schedule?: (run: () => void, waitMs: number) => () => void;
  now?: () => number;
}

const frameSchedule = (run: () => void, waitMs: number) => {
  let frame = 0;
  const timer = setTimeout(() => {
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(run);
    else run();
  }, waitMs);
  return () => {
    clearTimeout(timer);
    if (frame) cancelAnimationFrame(frame);
  };
};

export class LiveTail {
  private conn: LiveConnection | null = null;
  private dataTopic: string | null = null;
  private pending: TopicMessage[] = [];
  private arrived = 0;
  private cancelFlush: (() => void) | null = null;
  private lastStop = -Infinity;
  private lastFlush = -Infinity;
  private stopping: Promise<void> | null = null;
  private running = false;
  private status: LiveStatus = 'idle';
  private unlisten: (() => void) | null = null;

  constructor(private readonly opts: LiveTailOptions, private readonly events: LiveTailEvents) {}

  get isRunning(): boolean {
    return this.running;
  }

  private setStatus(s: LiveStatus) {
    if (s === this.status) return;
    this.status = s;
    this.events.onStatus(s);
  }

  /** Opens the connection; once it is up, subscribes to the reply queue and sends the start object. */
  start(start: LiveStart): void {
    if (this.running) return;
    this.running = true;
    this.pending = [];
    this.arrived = 0;
    this.dataTopic = null;
    const conn = new LiveConnection({ ...this.opts, reconnectDelay: 0 });
    this.conn = conn;
    this.setStatus('connecting');
    let sent = false;
    this.unlisten = conn.onChange((s: LiveState) => {
      if (this.conn !== conn || !this.running) return;
      if (s.error) {
        this.fail({ kind: 'connection', text: s.error });
        return;
      }
      if (s.connected && !sent) {
        sent = true;
        conn.subscribe(REPLY_QUEUE, (m) => this.reply(conn, m.body));
        conn.send(START_DESTINATION, start);
        return;
      }
      if (!s.connected && !s.connecting && sent) this.fail({ kind: 'connection', text: 'connection closed' });
    });
    conn.connect();
  }

  private reply(conn: LiveConnection, body: string) {
    if (this.conn !== conn || !this.running || this.dataTopic) return;
    const r = readReply(body);
    if ('error' in r) {
      this.fail(r.error);
      return;
    }
    this.dataTopic = r.topic;
    conn.subscribe(r.topic, (m) => this.item(conn, m.body));
  }

  private item(conn: LiveConnection, body: string) {
    if (this.conn !== conn || !this.running) return;
    const it = readItem(body);
    if ('error' in it) {
      this.fail(it.error);
      return;
    }
    // The backend's first event comes once it reads from the topic's end:
    // from then on every new record arrives, and the tail is live.
    this.setStatus('live');
    if (it.type === 'MESSAGE') {
      this.pending.push(it.record);
      this.arrived++;
      // Only the last LIVE_LIMIT can be shown: a burst keeps no more than that waiting.
      if (this.pending.length > LIVE_LIMIT * 2) this.pending = this.pending.slice(-LIVE_LIMIT);
      if (!this.cancelFlush) {
        const wait = Math.max(0, this.lastFlush + HAND_OVER_MS - this.clock());
        this.cancelFlush = (this.opts.schedule ?? frameSchedule)(() => this.flush(), wait);
      }
    } else if (it.type === 'CONSUMING') this.events.onConsuming?.(it.consuming);
  }

  private clock(): number {
    return (this.opts.now ?? Date.now)();
  }

  private flush() {
    this.cancelFlush = null;
    this.lastFlush = this.clock();
    if (!this.running || this.pending.length === 0) return;
    const batch = this.pending;
    const arrived = this.arrived;
    this.pending = [];
    this.arrived = 0;
    this.events.onRecords(batch, arrived);
  }

  private fail(error: LiveError) {
    void this.stop(true);
    this.events.onError(error);
  }

  /**
   * Ends the live tail: nothing more reaches the page from the moment of the
   * call; the subscriptions end and the connection closes. A second stop
   * within 100 ms is ignored. Resolves once the connection is closed.
   */
  stop(force = false): Promise<void> {
    const now = this.clock();
    if (!force && now - this.lastStop < STOP_GUARD_MS) return this.stopping ?? Promise.resolve();
    this.lastStop = now;
    if (!this.running) return this.stopping ?? Promise.resolve();
    this.running = false;
    this.cancelFlush?.();
    this.cancelFlush = null;
    this.pending = [];
    this.arrived = 0;
    this.unlisten?.();
    this.unlisten = null;
    const conn = this.conn;
    this.conn = null;
    this.setStatus('idle');
    if (!conn) return Promise.resolve();
    if (this.dataTopic) conn.unsubscribe(this.dataTopic);
    conn.unsubscribe(REPLY_QUEUE);
    this.dataTopic = null;
    this.stopping = conn.disconnect();
    return this.stopping;
  }
}
