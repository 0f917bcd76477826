// One live session of a request panel over the backend's STOMP channel: a
// connection of its own (never reconnecting), the reply queue subscribed
// first, then the start message; the reply names the events topic. Every
// failure ends the session once; for 300 ms after a stop by the user the
// connection's own errors are not reported (its close is the stop's doing).
import { LiveConnection, type LiveOptions, type LiveState } from '../../live/connection';

export type SessionState = 'disconnected' | 'connecting' | 'connected';

export type ReplyOutcome = { topic: string } | { error: string } | { ignore: true };

export interface SessionPlan {
  replyQueue: string;
  startDestination: string;
  startBody: unknown;
  /** reads the reply queue's message: the topic to follow, an error that ends the session, or nothing yet */
  onReply(body: string): ReplyOutcome;
  /** an event on the topic; an answered text ends the session with it */
  onEvent(body: string): string | void;
  onState(state: SessionState): void;
  /** the session ended by itself with this text (not called after `stop`) */
  onError(text: string): void;
}

export type SessionOptions = Pick<LiveOptions, 'url' | 'WebSocketImpl' | 'logger' | 'connectHeaders'> & { now?: () => number };

export const STOP_QUIET_MS = 300;

export class LiveSession {
  private conn: LiveConnection | null = null;
  private plan: SessionPlan | null = null;
  private topic: string | null = null;
  private unlisten: (() => void) | null = null;
  private stoppedAt = -Infinity;
  state: SessionState = 'disconnected';

  constructor(private readonly opts: SessionOptions) {}

  private clock() {
    return (this.opts.now ?? Date.now)();
  }

  private setState(s: SessionState) {
    if (s === this.state) return;
    this.state = s;
    this.plan?.onState(s);
  }

  /** Ends a running session first, then opens a new connection for `plan`. */
  start(plan: SessionPlan): void {
    if (this.conn) this.end();
    this.plan = plan;
    this.topic = null;
    const conn = new LiveConnection({ ...this.opts, reconnectDelay: 0 });
    this.conn = conn;
    this.setState('connecting');
    let sent = false;
    this.unlisten = conn.onChange((s: LiveState) => {
      if (this.conn !== conn) return;
      if (s.error) return this.fail(s.error);
      if (s.connected && !sent) {
        sent = true;
        conn.subscribe(plan.replyQueue, (m) => this.reply(conn, m.body));
        conn.send(plan.startDestination, plan.startBody);
        return;
      }
      if (!s.connected && !s.connecting && sent) this.fail('connection closed');
    });
    conn.connect();
  }

  private reply(conn: LiveConnection, body: string) {
    if (this.conn !== conn || !this.plan || this.topic) return;
    const r = this.plan.onReply(body);
    if ('ignore' in r) return;
    if ('error' in r) return this.fail(r.error);
    this.topic = r.topic;
    conn.subscribe(r.topic, (m) => {
      if (this.conn !== conn || !this.plan) return;
      const end = this.plan.onEvent(m.body);
      if (typeof end === 'string') this.fail(end);
    });
    this.setState('connected');
  }

  /** Sends on the session's connection; false when there is none. */
  send(destination: string, body: unknown): boolean {
    if (!this.conn || !this.conn.state.connected) return false;
    this.conn.send(destination, body);
    return true;
  }

  get connected(): boolean {
    return this.state === 'connected';
  }

  private fail(text: string) {
    const plan = this.plan;
    if (!plan) return;
    const quiet = this.clock() - this.stoppedAt < STOP_QUIET_MS;
    this.end();
    plan.onState('disconnected');
    if (!quiet) plan.onError(text);
  }

  private end(): Promise<void> {
    const conn = this.conn;
    this.unlisten?.();
    this.unlisten = null;
    this.conn = null;
    this.state = 'disconnected';
    if (!conn) return Promise.resolve();
    if (this.topic) conn.unsubscribe(this.topic);
    if (this.plan) conn.unsubscribe(this.plan.replyQueue);
    this.topic = null;
    return conn.disconnect();
  }

  /** The user's stop: unsubscribes both destinations and closes the connection. */
  stop(): Promise<void> {
    this.stoppedAt = this.clock();
    const plan = this.plan;
    const done = this.end();
    plan?.onState('disconnected');
    this.plan = null;
    return done;
  }
}
