import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { LiveConnection, type LiveOptions } from './connection';
import { eventually, frame, ScriptedStomp } from './scriptedStomp';

function quietLogger() {
  const lines: string[] = [];
  const rec = (...a: unknown[]) => lines.push(a.map(String).join(' '));
  return { lines, log: rec, warn: rec, error: rec };
}

describe('live connection', () => {
  let server: ScriptedStomp;
  let conn: LiveConnection | null = null;
  let logger: ReturnType<typeof quietLogger>;

  const open = (opts: Partial<LiveOptions> = {}) => {
    conn = new LiveConnection({ url: server.url, WebSocketImpl: WebSocket as unknown as typeof globalThis.WebSocket, logger, ...opts });
    return conn;
  };

  beforeEach(async () => {
    server = await ScriptedStomp.start();
    logger = quietLogger();
  });
  afterEach(async () => {
    await conn?.disconnect();
    conn = null;
    await server.close();
  });

  it('offers the three sub-protocols, versions and heart-beats, then reports connected', async () => {
    const c = open({ connectHeaders: { Authorization: 'Bearer t' } });
    const seen: boolean[] = [];
    c.onChange((s) => seen.push(s.connected));
    c.connect();
    expect(c.state.connecting).toBe(true);
    c.connect(); // an attempt is under way: no second socket
    await eventually(() => c.state.connected, 'connected');
    expect(server.connections).toBe(1);
    expect(server.protocols[0]).toEqual(['v12.stomp', 'v11.stomp', 'v10.stomp']);
    const connect = server.commands('CONNECT')[0];
    expect(connect.headers['accept-version']).toBe('1.2,1.1,1.0');
    expect(connect.headers['heart-beat']).toBe('10000,10000');
    expect(connect.headers.Authorization).toBe('Bearer t');
    expect(c.state).toEqual({ connected: true, connecting: false, error: null });
    expect(seen).toContain(true);
  });

  it('holds one subscription per destination and routes messages to the newest handler', async () => {
    const c = open();
    c.connect();
    await eventually(() => c.state.connected, 'connected');
    const first: string[] = [];
    const second: string[] = [];
    c.subscribe('/user/queue/notifications', (m) => first.push(m.body));
    c.subscribe('/user/queue/notifications', (m) => second.push(m.body));
    await server.until(() => server.commands('SUBSCRIBE').length === 2 && server.commands('UNSUBSCRIBE').length === 1, 'resubscribe');
    const [s1, s2] = server.commands('SUBSCRIBE');
    expect(server.commands('UNSUBSCRIBE')[0].headers.id).toBe(s1.headers.id);
    expect(s2.headers.id).not.toBe(s1.headers.id);
    expect(s2.headers.ack ?? 'auto').toBe('auto');
    server.push('/user/queue/notifications', '{"n":1}');
    await eventually(() => second.length === 1, 'message');
    expect(first).toEqual([]);
    expect(second).toEqual(['{"n":1}']);
  });

  it('sends text as it is and other bodies as JSON', async () => {
    const c = open();
    c.connect();
    await eventually(() => c.state.connected, 'connected');
    c.send('/app/ws/connect', 'raw text');
    c.send('/app/ws/connect', { url: 'ws://x' }, { 'x-h': '1' });
    await server.until(() => server.commands('SEND').length === 2, 'two sends');
    const [a, b] = server.commands('SEND');
    expect(a.body).toBe('raw text');
    expect(b.body).toBe('{"url":"ws://x"}');
    expect(b.headers['x-h']).toBe('1');
  });

  it('refuses to subscribe or send while not connected', () => {
    const c = open();
    c.subscribe('/user/queue/notifications', () => {});
    c.send('/app/x', 'y');
    expect(logger.lines).toEqual(['[STOMP] Not connected. Call connect() first.', '[STOMP] Not connected. Cannot send message.']);
  });

  it('connects again after a clean close, after the reconnect delay, without restoring subscriptions', async () => {
    const c = open({ reconnectDelay: 50 });
    c.connect();
    await eventually(() => c.state.connected, 'connected');
    c.subscribe('/user/queue/broker-status', () => {});
    await server.until(() => server.commands('SUBSCRIBE').length === 1, 'subscribe');
    server.last.close(1000);
    await eventually(() => !c.state.connected, 'disconnected');
    await eventually(() => c.state.connected && server.connections === 2, 'reconnected');
    expect(server.commands('SUBSCRIBE').length).toBe(1);
  });

  it('an ERROR frame sets the error; the client stays active and reconnects after the close', async () => {
    const c = open({ reconnectDelay: 50 });
    c.connect();
    await eventually(() => c.state.connected, 'connected');
    server.last.send(frame('ERROR', { message: 'bad' }, 'broker said no'));
    await eventually(() => c.state.error === 'broker said no', 'error');
    expect(c.state.connected).toBe(false);
    expect(logger.lines.some((l) => l.startsWith('[STOMP ERROR] broker said no'))).toBe(true);
    server.last.close(1000);
    await eventually(() => c.state.connected && server.connections === 2, 'reconnected');
    expect(c.state.error).toBeNull();
  });

  it('a WebSocket error stops the client for good', async () => {
    // A plain HTTP server that refuses the upgrade: the socket fails with an error event.
    const http = createServer((_, res) => res.writeHead(400).end());
    http.on('upgrade', (_req, socket) => socket.end('HTTP/1.1 400 Bad Request\r\n\r\n'));
    await new Promise<void>((r) => http.listen(0, '127.0.0.1', () => r()));
    let attempts = 0;
    http.on('upgrade', () => attempts++);
    try {
      const c = open({ url: `ws://127.0.0.1:${(http.address() as AddressInfo).port}/core/streams`, reconnectDelay: 20 });
      c.connect();
      await eventually(() => c.state.error === 'WebSocket connection error', 'websocket error');
      expect(c.state).toEqual({ connected: false, connecting: false, error: 'WebSocket connection error' });
      expect(logger.lines.some((l) => l.startsWith('[WebSocket ERROR]'))).toBe(true);
      await new Promise((r) => setTimeout(r, 200)); // ten reconnect delays
      expect(attempts).toBe(1);
      // Only an explicit connect leaves the stopped state.
      c.connect();
      await eventually(() => attempts === 2, 'second attempt');
    } finally {
      await new Promise<void>((r) => http.close(() => r()));
    }
  });

  it('disconnect ends the subscriptions, then closes', async () => {
    const c = open();
    c.connect();
    await eventually(() => c.state.connected, 'connected');
    c.subscribe('/user/queue/a', () => {});
    c.subscribe('/user/queue/b', () => {});
    await c.disconnect();
    await server.until(() => server.commands('UNSUBSCRIBE').length === 2 && server.commands('DISCONNECT').length === 1, 'unsubscribe and disconnect');
    expect(c.state.connected).toBe(false);
  });
});
