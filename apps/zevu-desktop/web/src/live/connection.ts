// One STOMP-over-WebSocket connection to the backend's live endpoint, shared
// by the frame's channel and by the screens that open live sessions.
import { Client, type IFrame, type IMessage, type StompHeaders, type StompSubscription } from '@stomp/stompjs';

export interface LiveState {
  connected: boolean;
  connecting: boolean;
  error: string | null;
}

export interface LiveOptions {
  url: string;
  connectHeaders?: StompHeaders;
  /** Delay before connecting again after a clean close; 0 turns reconnection off. */
  reconnectDelay?: number;
  debug?: boolean;
  /** The WebSocket constructor (the page's own by default). */
  WebSocketImpl?: typeof WebSocket;
  logger?: Pick<Console, 'log' | 'warn' | 'error'>;
}

export const SUBPROTOCOLS = ['v12.stomp', 'v11.stomp', 'v10.stomp'];

export class LiveConnection {
  private client: Client | null = null;
  private subs = new Map<string, StompSubscription>();
  private listeners = new Set<(s: LiveState) => void>();
  private nextId = 0;
  state: LiveState = { connected: false, connecting: false, error: null };

  constructor(private readonly opts: LiveOptions) {}

  private get log() {
    return this.opts.logger ?? console;
  }

  private set(patch: Partial<LiveState>) {
    const next = { ...this.state, ...patch };
    if (next.connected === this.state.connected && next.connecting === this.state.connecting && next.error === this.state.error) return;
    this.state = next;
    for (const l of this.listeners) l(next);
  }

  onChange(listener: (s: LiveState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Opens the connection unless one is active or an attempt is under way. */
  connect(): void {
    if (this.client?.active || this.state.connecting) return;
    const WS = this.opts.WebSocketImpl ?? globalThis.WebSocket;
    const client = new Client({
      webSocketFactory: () => new WS(this.opts.url, SUBPROTOCOLS),
      connectHeaders: this.opts.connectHeaders ?? {},
      reconnectDelay: this.opts.reconnectDelay ?? 5000,
      heartbeatIncoming: 10000,
      heartbeatOutgoing: 10000,
      connectionTimeout: 0,
      debug: this.opts.debug ? (m) => this.log.log(m) : () => {},
    });
    client.beforeConnect = () => {
      if (this.client === client) this.set({ connecting: true });
    };
    client.onConnect = () => {
      if (this.client !== client) return;
      // Subscriptions of an earlier socket died with it; the caller subscribes again.
      this.subs.clear();
      this.set({ connected: true, connecting: false, error: null });
    };
    client.onStompError = (frame: IFrame) => {
      if (this.client !== client) return;
      this.log.error('[STOMP ERROR]', frame.body);
      this.set({ error: frame.body, connected: false, connecting: false });
    };
    client.onWebSocketError = (event: unknown) => {
      if (this.client !== client) return;
      this.log.error('[WebSocket ERROR]', event);
      this.client = null;
      this.subs.clear();
      this.set({ error: 'WebSocket connection error', connected: false, connecting: false });
      void client.deactivate();
    };
    client.onWebSocketClose = () => {
      if (this.client !== client) return;
      this.subs.clear();
      this.set({ connected: false, connecting: false });
    };
    this.client = client;
    this.set({ connecting: true });
    client.activate();
  }

  /** Ends every subscription, then closes the connection and forgets it. */
  disconnect(): Promise<void> {
    const client = this.client;
    for (const dest of [...this.subs.keys()]) this.unsubscribe(dest);
    this.client = null;
    this.set({ connected: false, connecting: false });
    if (!client) return Promise.resolve();
    // A server that never answers the DISCONNECT receipt must not hold us: drop the socket after a second.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const forced = new Promise<void>((resolve) => {
      timer = setTimeout(() => {
        client.forceDisconnect();
        resolve();
      }, 1000);
    });
    return Promise.race([client.deactivate(), forced]).finally(() => clearTimeout(timer));
  }

  /** Subscribes while connected; a second subscription to one destination replaces the first. */
  subscribe(destination: string, handler: (message: IMessage) => void): void {
    if (!this.client || !this.state.connected) {
      this.log.warn('[STOMP] Not connected. Call connect() first.');
      return;
    }
    this.unsubscribe(destination);
    const sub = this.client.subscribe(destination, handler, { id: `sub-${this.nextId++}` });
    this.subs.set(destination, sub);
  }

  unsubscribe(destination: string): void {
    const sub = this.subs.get(destination);
    if (!sub) return;
    this.subs.delete(destination);
    try {
      sub.unsubscribe();
    } catch {
      // the socket is already gone
    }
  }

  /** Sends while connected; a text body goes as it is, anything else as JSON. */
  send(destination: string, body: unknown, headers: StompHeaders = {}): void {
    if (!this.client || !this.state.connected) {
      this.log.warn('[STOMP] Not connected. Cannot send message.');
      return;
    }
    this.client.publish({ destination, body: typeof body === 'string' ? body : JSON.stringify(body), headers });
  }
}
