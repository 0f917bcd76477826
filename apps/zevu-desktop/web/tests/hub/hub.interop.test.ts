// The backend's STOMP hub spoken to by clients it did not write: the npm
// STOMP client on its own, and the web interface's live channel as it
// stands (src/live), both over the `ws` WebSocket client.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Client, type IFrame, type IMessage } from '@stomp/stompjs';
import WebSocket from 'ws';
import { LiveConnection } from '../../src/live/connection';
import { QUEUES, routeLiveFrame, type LiveOutcome } from '../../src/live/frameChannel';
import { eventually } from '../../src/live/scriptedStomp';
import { AREAS } from '../../src/areas';
import { indexAreas } from '../../src/frame/areaIndex';

// What a frame makes stale: the frame's own reads and those the page areas name for its event.
const areaIndex = indexAreas(AREAS);
const staleAfter = (out: LiveOutcome | null | undefined) => (out ? [...out.stale, ...areaIndex.stale(out.event)] : null);

// How long a check waits for a frame or an answer: generous, as a busy
// two-core machine may take seconds; only a failing check waits this long.
const LIMIT = 60000;

// The hub program: started once, driven through its standard input.
class Peer {
  private lines: string[] = [];
  private waiters: ((line: string) => void)[] = [];
  port = 0;

  private constructor(readonly proc: ChildProcessWithoutNullStreams) {
    createInterface({ input: proc.stdout }).on('line', (line) => {
      const w = this.waiters.shift();
      if (w) w(line);
      else this.lines.push(line);
    });
  }

  static async start(): Promise<Peer> {
    const bin = process.env.ZEVU_HUB_PEER;
    if (!bin) throw new Error('ZEVU_HUB_PEER is not set: run this test through CTest (hub_interop)');
    const proc = spawn(bin, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    const errors: string[] = [];
    proc.stderr.on('data', (d) => errors.push(String(d)));
    const peer = new Peer(proc);
    const first = await Promise.race([
      peer.line(),
      new Promise<string>((_, reject) => proc.once('exit', (code) => reject(new Error(`${bin} exited with ${code}: ${errors.join('')}`)))),
      new Promise<string>((_, reject) => setTimeout(() => reject(new Error(`${bin} printed no port within ${LIMIT / 1000} s`)), LIMIT)),
    ]);
    const m = /^port (\d+)$/.exec(first);
    if (!m) throw new Error(`unexpected first line "${first}"`);
    peer.port = Number(m[1]);
    return peer;
  }

  private line(): Promise<string> {
    const l = this.lines.shift();
    if (l !== undefined) return Promise.resolve(l);
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  async ask(command: string): Promise<string> {
    this.proc.stdin.write(`${command}\n`);
    return this.line();
  }

  get url() {
    return `ws://127.0.0.1:${this.port}/core/streams`;
  }

  async stop() {
    this.proc.stdin.end();
    await new Promise<void>((resolve) => {
      if (this.proc.exitCode !== null) return resolve();
      const t = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      this.proc.once('exit', () => {
        clearTimeout(t);
        resolve();
      });
    });
  }
}

let peer: Peer;
beforeAll(async () => {
  peer = await Peer.start();
});
afterAll(async () => {
  await peer?.stop();
});

async function untilAnswer(command: string, want: string) {
  const end = Date.now() + LIMIT;
  let got = '';
  while (Date.now() < end) {
    got = await peer.ask(command);
    if (got === want) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`"${command}" answered "${got}", not "${want}"`);
}

describe('@stomp/stompjs against the hub', () => {
  function client(extra: Partial<ConstructorParameters<typeof Client>[0]> = {}) {
    return new Client({
      webSocketFactory: () => new WebSocket(peer.url, ['v12.stomp', 'v11.stomp', 'v10.stomp'], { origin: 'http://localhost:5173' }),
      reconnectDelay: 0,
      heartbeatIncoming: 10000,
      heartbeatOutgoing: 10000,
      debug: () => {},
      ...extra,
    });
  }

  it('connects, subscribes to the broker status destination and receives a broker status event', async () => {
    let connected: IFrame | null = null;
    const c = client({ onConnect: (f) => (connected = f) });
    c.activate();
    try {
      await eventually(() => connected !== null, 'CONNECTED', LIMIT);
      expect(connected!.headers.version).toBe('1.2');
      expect(connected!.headers['heart-beat']).toBe('0,0');

      const got: IMessage[] = [];
      c.subscribe('/user/queue/broker-status', (m) => got.push(m));
      await untilAnswer('subscribers', 'subscribers 1 0 0');
      expect(await peer.ask('broker main KAFKA ERROR RUNNING')).toBe('published 1');
      await eventually(() => got.length === 1, 'broker status MESSAGE', LIMIT);
      const m = got[0];
      expect(m.headers.destination).toBe('/user/queue/broker-status');
      expect(m.headers['content-type']).toBe('application/json');
      expect(Number(m.headers['content-length'])).toBe(new TextEncoder().encode(m.body).length);
      const body = JSON.parse(m.body);
      expect(Object.keys(body)).toEqual(['payload', 'timestamp', 'type']);
      expect(body.type).toBe('BROKER_STATUS');
      expect(body.payload).toEqual({ autoDisabled: false, brokerName: 'main', brokerType: 'KAFKA', previousStatus: 'RUNNING', status: 'ERROR' });
      expect(Number.isNaN(Date.parse(body.timestamp))).toBe(false);
    } finally {
      await c.deactivate();
    }
    await untilAnswer('sessions', 'sessions 0');
  });

  it('sends with receipts, receives the reply and reads an ERROR frame with an escaped text', async () => {
    let ready = false;
    const errors: IFrame[] = [];
    const c = client({ onConnect: () => (ready = true), onStompError: (f) => errors.push(f) });
    c.activate();
    try {
      await eventually(() => ready, 'CONNECTED', LIMIT);
      const replies: IMessage[] = [];
      const sub = c.subscribe('/user/queue/echo', (m) => replies.push(m));
      let receipted = false;
      c.watchForReceipt('send-1', () => (receipted = true));
      c.publish({ destination: '/app/echo', body: '{"text":"привет"}', headers: { receipt: 'send-1' } });
      await eventually(() => receipted && replies.length === 1, 'RECEIPT and reply', LIMIT);
      expect(replies[0].body).toBe('{"text":"привет"}');
      expect(replies[0].headers.subscription).toBe(sub.id);

      c.publish({ destination: '/app/fail', body: '{}' });
      await eventually(() => errors.length === 1, 'ERROR', LIMIT);
      expect(errors[0].headers.message).toBe('no: route');
      expect(errors[0].body).toBe('');
      // The session goes on after an ERROR.
      c.publish({ destination: '/app/echo', body: 'again' });
      await eventually(() => replies.length === 2, 'second reply', LIMIT);

      sub.unsubscribe();
      c.publish({ destination: '/app/echo', body: 'gone' });
      await eventually(() => errors.length === 2, 'no subscription ERROR', LIMIT);
      expect(errors[1].headers.message).toBe('no active subscription for destination: /user/queue/echo');
    } finally {
      await c.deactivate();
    }
  });
});

// Raw STOMP over the `ws` client, byte for byte: the hub's size bounds.
describe('the bounds of frames and WebSocket messages', () => {
  type Frame = { command: string; headers: Record<string, string>; body: string };
  const unescape = (v: string) => v.replace(/\\(.)/g, (_, c) => ({ c: ':', n: '\n', r: '\r', '\\': '\\' })[c as string] ?? c);
  const frame = (command: string, headers: Record<string, string>, body = '') =>
    `${command}\n${Object.entries(headers).map(([k, v]) => `${k}:${v}\n`).join('')}\n${body}\0`;
  const BOUND = 32768;

  async function open() {
    const ws = new WebSocket(peer.url, ['v12.stomp'], { origin: 'http://localhost:5173' });
    const frames: Frame[] = [];
    ws.on('message', (data) => {
      // The hub writes one frame per message.
      const text = String(data).replace(/\0$/, '');
      const split = text.indexOf('\n\n');
      const [command, ...lines] = text.slice(0, split).split('\n');
      const headers: Record<string, string> = {};
      for (const l of lines) {
        const colon = l.indexOf(':');
        if (!(l.slice(0, colon) in headers)) headers[l.slice(0, colon)] = unescape(l.slice(colon + 1));
      }
      frames.push({ command, headers, body: text.slice(split + 2) });
    });
    await new Promise((res, rej) => {
      ws.once('open', res);
      ws.once('error', rej);
    });
    const next = async (what: string) => {
      await eventually(() => frames.length > 0, what, 60000);
      return frames.shift()!;
    };
    ws.send(frame('CONNECT', { 'accept-version': '1.2' }));
    expect((await next('CONNECTED')).command).toBe('CONNECTED');
    ws.send(frame('SUBSCRIBE', { destination: '/user/queue/echo', id: 'e', receipt: 'sub' }));
    expect((await next('RECEIPT')).headers['receipt-id']).toBe('sub');
    return { ws, next };
  }

  it('serves a frame of exactly the bound, closing NUL counted, and refuses one byte more', async () => {
    const { ws, next } = await open();
    try {
      const head = { destination: '/app/echo', receipt: 'edge' };
      const sized = (n: number) => frame('SEND', head, 'z'.repeat(n - frame('SEND', head).length));
      expect(sized(BOUND).length).toBe(BOUND);
      ws.send(sized(BOUND));
      const m = await next('the echo');
      expect(m.command).toBe('MESSAGE');
      expect(m.body.length).toBe(BOUND - frame('SEND', head).length);
      expect((await next('the receipt')).command).toBe('RECEIPT');

      // One byte more, in two messages: the frame's bound.
      const over = sized(BOUND + 1);
      ws.send(over.slice(0, 1000));
      ws.send(over.slice(1000));
      const e = await next('the ERROR');
      expect(e.command).toBe('ERROR');
      expect(e.headers.message).toBe(`message too big: a frame may hold at most ${BOUND} bytes`);
      expect(e.headers['receipt-id']).toBe('edge');
      // In one message: the frame reaches its bound first; one ERROR.
      ws.send(over);
      const e2 = await next('the second ERROR');
      expect(e2.headers.message).toBe(`message too big: a frame may hold at most ${BOUND} bytes`);
      expect(e2.headers['receipt-id']).toBe('edge');
      ws.send(frame('SEND', { destination: '/app/echo' }, 'still here'));
      expect((await next('the echo after')).body).toBe('still here');
    } finally {
      ws.close();
    }
  });

  it('cuts a message of many small frames or WebSocket fragments at the bound and goes on', async () => {
    const { ws, next } = await open();
    try {
      const one = frame('SEND', { destination: '/app/echo' }, 'y'.repeat(50));
      const fit = Math.floor(BOUND / one.length);
      const many = one.repeat(fit + 1);
      for (const fragment of [0, 100]) {
        if (fragment === 0) {
          ws.send(many);
        } else {
          for (let at = 0; at < many.length; at += fragment) {
            ws.send(many.slice(at, at + fragment), { fin: at + fragment >= many.length });
          }
        }
        ws.send(frame('SEND', { destination: '/app/echo' }, 'after'));
        for (let i = 0; i < fit; i++) expect((await next(`echo ${i}`)).body).toBe('y'.repeat(50));
        const e = await next('the ERROR');
        expect(e.command).toBe('ERROR');
        expect(e.headers.message).toBe(`message too big: a WebSocket message may hold at most ${BOUND} bytes`);
        expect((await next('the echo after')).body).toBe('after');
      }
      // Padded with blank lines to exactly the bound: served whole.
      ws.send(one.repeat(fit).padEnd(BOUND, '\n'));
      ws.send(frame('SEND', { destination: '/app/echo' }, 'after'));
      for (let i = 0; i < fit; i++) expect((await next(`echo ${i}`)).command).toBe('MESSAGE');
      expect((await next('the echo after')).body).toBe('after');
    } finally {
      ws.close();
    }
  });
});

describe("the web interface's live channel against the hub", () => {
  it('subscribes to the three user queues, turns their events into outcomes and disconnects', async () => {
    // Notes, as the client closes its socket, whether the DISCONNECT's receipt had come.
    const closes: boolean[] = [];
    class Watched extends WebSocket {
      private receipted = false;
      constructor(url: string, protocols?: string | string[]) {
        super(url, protocols);
        this.addEventListener('message', (e) => {
          if (/^RECEIPT\n(.*\n)*receipt-id:close-/.test(String(e.data))) this.receipted = true;
        });
      }
      close(code?: number, reason?: string) {
        closes.push(this.receipted);
        super.close(code, reason);
      }
    }
    const conn = new LiveConnection({ url: peer.url, WebSocketImpl: Watched as unknown as typeof globalThis.WebSocket, reconnectDelay: 0, logger: { log() {}, warn() {}, error() {} } });
    conn.connect();
    await eventually(() => conn.state.connected, 'connected', LIMIT);
    expect(conn.state).toEqual({ connected: true, connecting: false, error: null });

    const outcomes: { queue: string; outcome: LiveOutcome | null }[] = [];
    for (const queue of Object.values(QUEUES)) {
      conn.subscribe(queue, (m) => outcomes.push({ queue, outcome: routeLiveFrame(queue, m.body) }));
    }
    await untilAnswer('subscribers', 'subscribers 1 1 1');

    expect(await peer.ask('broker main KAFKA RUNNING')).toBe('published 1');
    expect(await peer.ask('scenario 7 nightly RUNNING')).toBe('published 1');
    expect(await peer.ask('notification 1 31 MESSAGES_SENT MESSAGES')).toBe('published 1');
    await eventually(() => outcomes.length === 3, 'three events', LIMIT);

    const by = (q: string) => outcomes.find((o) => o.queue === q)?.outcome;
    expect(by(QUEUES.broker)?.toast).toMatchObject({ kind: 'success', titleKey: 'notifications.subtype.BROKER_STATUS_CHANGED.title', values: { brokerName: 'main', brokerType: 'KAFKA', status: 'RUNNING' }, opens: { broker: 'main', brokerType: 'KAFKA' } });
    expect(by(QUEUES.scenario)?.toast).toMatchObject({ kind: 'info', titleKey: 'notifications.subtype.SCENARIO_STARTED.title', values: { scenarioName: 'nightly', errors: '' }, opens: { scenario: 7 } });
    expect(by(QUEUES.notification)?.toast).toBeNull();
    expect(staleAfter(by(QUEUES.notification))).toEqual([['getUnreadNotifications'], ['notifications', 'list']]);

    // A second subscription to a destination replaces the first (UNSUBSCRIBE by id).
    // Events published before the hub has taken the client's UNSUBSCRIBE and
    // SUBSCRIBE go to the old subscription, which the client no longer
    // listens to.
    conn.subscribe(QUEUES.broker, (m) => outcomes.push({ queue: 'again', outcome: routeLiveFrame(QUEUES.broker, m.body) }));
    const end = Date.now() + LIMIT;
    while (!outcomes.some((o) => o.queue === 'again') && Date.now() < end) {
      // 0 while the old subscription has ended and the new one is not filed yet.
      expect(['published 0', 'published 1']).toContain(await peer.ask('broker main KAFKA ERROR'));
      await new Promise((r) => setTimeout(r, 20));
    }
    expect(outcomes.length).toBeGreaterThan(3);
    expect(outcomes.slice(3).every((o) => o.queue === 'again')).toBe(true);
    expect(outcomes[3].outcome?.toast).toMatchObject({ kind: 'error', values: { status: 'ERROR' } });

    await conn.disconnect();
    // The DISCONNECT receipt came before the socket was closed (by every
    // close call, however many): no forced close.
    expect(closes.length).toBeGreaterThan(0);
    expect(closes).not.toContain(false);
    await untilAnswer('sessions', 'sessions 0');
    await untilAnswer('subscribers', 'subscribers 0 0 0');
  });
});
