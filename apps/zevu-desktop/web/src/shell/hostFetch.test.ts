import { describe, expect, it } from 'vitest';
import { proxiedAddress, shellFetch } from './hostFetch';
import type { ShellBridge } from '../api/where';

describe('outside the shell: the forwarding path', () => {
  const origin = 'http://127.0.0.1:8080';
  it.each([
    ['https://api.example.com/v1/models?limit=5#top', '/__ai/proxy/https/api.example.com/v1/models?limit=5'],
    ['http://host:9000/a/b', '/__ai/proxy/http/host:9000/a/b'],
    ['https://HOST.example', '/__ai/proxy/https/host.example/'],
    ['http://127.0.0.1:8080/own', 'http://127.0.0.1:8080/own'],
    ['/relative/own', '/relative/own'],
    ['ws://example.com/socket', 'ws://example.com/socket'],
  ])('%s -> %s', (address, want) => {
    expect(proxiedAddress(address, origin)).toBe(want);
  });
  it('an address object stays an address object', () => {
    const got = proxiedAddress(new URL('https://a.example/x?q=1'), origin);
    expect(got).toBeInstanceOf(URL);
    expect(String(got)).toBe('http://127.0.0.1:8080/__ai/proxy/https/a.example/x?q=1');
  });
});

// A stand-in for the shell's HTTP client: one answer with a body in pieces.
function bridgeWith(pieces: string[], opts: { failSend?: string } = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  let next = 0;
  let cancelled = false;
  const waiters: (() => void)[] = [];
  const bridge: ShellBridge = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      switch (cmd) {
        case 'plugin:http|fetch':
          return 7;
        case 'plugin:http|fetch_send':
          if (opts.failSend) throw opts.failSend;
          return { status: 201, statusText: 'Created', url: 'https://final.example/x', headers: [['content-type', 'text/event-stream'], ['x-a', '1']] };
        case 'plugin:http|fetch_read_body': {
          if (cancelled) throw 'request cancelled';
          if (next < pieces.length) return { data: btoa(pieces[next++]), done: false };
          // The rest never comes unless cancelled.
          await new Promise<void>((r) => waiters.push(r));
          throw 'request cancelled';
        }
        case 'plugin:http|fetch_cancel':
        case 'plugin:http|fetch_cancel_body':
          cancelled = true;
          waiters.splice(0).forEach((w) => w());
          return null;
        default:
          return null;
      }
    },
  };
  return { bridge, calls };
}

describe('inside the shell: the host HTTP client behind a Response', () => {
  it('sends method, address, headers and body; answers status, headers and a streamed body', async () => {
    const { bridge, calls } = bridgeWith(['data: 1\n\n', 'data: 2\n\n']);
    const pending = shellFetch(bridge, 'https://api.example.com/chat', {
      method: 'POST',
      headers: { Authorization: 'Bearer k', 'Content-Type': 'application/json' },
      body: '{"q":"привет"}',
    });
    // a text body: the shell's client has the request when the call returns
    expect(calls.map((c) => c[0])).toEqual(['plugin:http|fetch']);
    const response = await pending;
    const sent = calls[0][1]?.clientConfig as { method: string; url: string; headers: [string, string][]; data: string };
    expect(sent.method).toBe('POST');
    expect(sent.url).toBe('https://api.example.com/chat');
    expect(sent.headers).toContainEqual(['authorization', 'Bearer k']);
    expect(new TextDecoder().decode(Uint8Array.from(atob(sent.data), (c) => c.charCodeAt(0)))).toBe('{"q":"привет"}');
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.url).toBe('https://final.example/x');
    expect(response.headers.get('x-a')).toBe('1');
    const reader = response.body!.getReader();
    const first = await reader.read();
    expect(new TextDecoder().decode(first.value)).toBe('data: 1\n\n');
    const second = await reader.read();
    expect(new TextDecoder().decode(second.value)).toBe('data: 2\n\n');
    reader.releaseLock();
  });

  it('aborting mid-body cancels the host request and fails the read', async () => {
    const { bridge, calls } = bridgeWith(['first']);
    const abort = new AbortController();
    const response = await shellFetch(bridge, 'https://api.example.com/stream', { signal: abort.signal });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('first');
    const pending = reader.read();
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls.map((c) => c[0])).toContain('plugin:http|fetch_cancel_body');
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.map((c) => c[0])).toContain('plugin:resources|close');
  });

  it('a failed send is a failed fetch; an aborted one an AbortError', async () => {
    const failed = bridgeWith([], { failSend: 'time-out: nothing received for 300 s' });
    await expect(shellFetch(failed.bridge, 'https://x.example/')).rejects.toThrow('time-out');
    const abort = new AbortController();
    abort.abort();
    await expect(shellFetch(bridgeWith([]).bridge, 'https://x.example/', { signal: abort.signal })).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('reads the whole body as text', async () => {
    const { bridge } = bridgeWith([]);
    let n = 0;
    const inner = bridge.invoke;
    bridge.invoke = async (cmd, args) => {
      if (cmd === 'plugin:http|fetch_read_body') return n++ === 0 ? { data: btoa('{"ok":'), done: false } : { data: btoa('true}'), done: true };
      return inner(cmd, args);
    };
    const response = await shellFetch(bridge, 'https://x.example/');
    expect(await response.json()).toEqual({ ok: true });
  });
});
