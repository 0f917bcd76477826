// A scripted STOMP server over `ws` for tests: records every frame a client
// sends and lets the test answer, push messages, send ERROR frames or drop
// the socket.
import { WebSocketServer, type WebSocket } from 'ws';
import type { AddressInfo } from 'node:net';

export interface Frame {
  command: string;
  headers: Record<string, string>;
  body: string;
}

export function parseFrames(data: string): Frame[] {
  const frames: Frame[] = [];
  for (const raw of data.split('\0')) {
    const text = raw.replace(/^[\r\n]+/, '');
    if (!text) continue;
    const sep = text.indexOf('\n\n');
    const head = sep < 0 ? text : text.slice(0, sep);
    const body = sep < 0 ? '' : text.slice(sep + 2);
    const [command, ...lines] = head.split('\n');
    const headers: Record<string, string> = {};
    for (const line of lines) {
      const i = line.indexOf(':');
      if (i > 0 && !(line.slice(0, i) in headers)) headers[line.slice(0, i)] = line.slice(i + 1);
    }
    frames.push({ command: command.trim(), headers, body });
  }
  return frames;
}

export function frame(command: string, headers: Record<string, string>, body = ''): string {
  return `${command}\n${Object.entries(headers).map(([k, v]) => `${k}:${v}`).join('\n')}\n\n${body}\0`;
}

export class ScriptedStomp {
  readonly wss: WebSocketServer;
  readonly frames: Frame[] = [];
  readonly protocols: string[][] = [];
  sockets: WebSocket[] = [];
  connections = 0;
  /** Answer CONNECT with CONNECTED (else leave the client waiting). */
  acceptConnect = true;
  private waiters: { pred: () => boolean; resolve: () => void }[] = [];
  /** destination -> subscription id, for the live socket */
  subs = new Map<string, string>();

  private constructor(wss: WebSocketServer) {
    this.wss = wss;
    wss.on('connection', (ws, req) => {
      this.connections++;
      this.protocols.push(String(req.headers['sec-websocket-protocol'] ?? '').split(',').map((s) => s.trim()));
      this.sockets.push(ws);
      ws.on('message', (data) => {
        for (const f of parseFrames(data.toString())) {
          this.frames.push(f);
          if (f.headers.receipt !== undefined) ws.send(frame('RECEIPT', { 'receipt-id': f.headers.receipt }));
          if (f.command === 'CONNECT' || f.command === 'STOMP') {
            if (this.acceptConnect) ws.send(frame('CONNECTED', { version: '1.2', 'heart-beat': '0,0' }));
          } else if (f.command === 'SUBSCRIBE') {
            this.subs.set(f.headers.destination, f.headers.id);
          } else if (f.command === 'UNSUBSCRIBE') {
            for (const [d, id] of this.subs) if (id === f.headers.id) this.subs.delete(d);
          }
        }
        this.poke();
      });
      ws.on('close', () => this.poke());
      this.poke();
    });
  }

  static async start(): Promise<ScriptedStomp> {
    const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, handleProtocols: (p) => [...p][0] ?? false });
    await new Promise<void>((r) => wss.once('listening', () => r()));
    return new ScriptedStomp(wss);
  }

  get url(): string {
    return `ws://127.0.0.1:${(this.wss.address() as AddressInfo).port}/core/streams`;
  }

  get last(): WebSocket {
    return this.sockets[this.sockets.length - 1];
  }

  commands(name: string): Frame[] {
    return this.frames.filter((f) => f.command === name);
  }

  /** Pushes a MESSAGE to the live subscription of a destination. */
  push(destination: string, body: string) {
    const id = this.subs.get(destination);
    if (id === undefined) throw new Error(`no subscription to ${destination}`);
    this.last.send(frame('MESSAGE', { destination, subscription: id, 'message-id': String(Math.random()), 'content-type': 'application/json' }, body));
  }

  private poke() {
    this.waiters = this.waiters.filter((w) => {
      if (w.pred()) {
        w.resolve();
        return false;
      }
      return true;
    });
  }

  /** Waits until pred holds, checked whenever something arrives; fails after the time limit. */
  until(pred: () => boolean, what: string, ms = 8000): Promise<void> {
    if (pred()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
      this.waiters.push({ pred, resolve: () => { clearTimeout(timer); resolve(); } });
    });
  }

  async close() {
    for (const s of this.sockets) s.terminate();
    await new Promise<void>((r) => this.wss.close(() => r()));
  }
}

/** Waits until pred holds, polling (for state that lives in the client); the limit stays inside a unit test's own (10 s), generous for a loaded machine. */
export async function eventually(pred: () => boolean, what: string, ms = 8000): Promise<void> {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}
