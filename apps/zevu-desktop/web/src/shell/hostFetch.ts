// `hostFetch`: the page's fetch for addresses outside its own origin (the AI
// assistant's calls to model providers). Inside the shell the request goes
// through the shell's HTTP client, and the answer's body is read piece by
// piece as it arrives; outside, the address is rewritten to the serving
// host's forwarding path "/__ai/proxy/<scheme>/<host><path><query>".
import { shellBridge, type ShellBridge } from '../api/where';

export const PROXY_PREFIX = '/__ai/proxy/';

/** Outside the shell: the address the page's fetch is given instead. */
export function proxiedAddress(address: string | URL, origin: string): string | URL {
  const url = new URL(String(address), origin);
  if (url.origin === new URL(origin).origin || (url.protocol !== 'http:' && url.protocol !== 'https:')) return address;
  const rewritten = `${PROXY_PREFIX}${url.protocol.slice(0, -1)}/${url.host}${url.pathname}${url.search}`;
  return address instanceof URL ? new URL(rewritten, origin) : rewritten;
}

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function fromBase64(text: string): Uint8Array {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

// Statuses a Response may not carry a body with.
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

/** One request through the shell's HTTP client. */
export async function shellFetch(bridge: ShellBridge, input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init);
  const signal = init?.signal ?? request.signal;
  if (signal?.aborted) throw abortError(signal);
  // A text body is taken as it is, so the request reaches the shell's client
  // within this call: the assistant spaces its requests by when they leave.
  const body = typeof init?.body === 'string' ? new TextEncoder().encode(init.body) : request.body ? new Uint8Array(await request.arrayBuffer()) : null;
  const rid = (await bridge.invoke('plugin:http|fetch', {
    clientConfig: {
      method: request.method,
      url: request.url,
      headers: [...request.headers.entries()],
      data: body && body.length ? toBase64(body) : null,
    },
  })) as number;
  const release = () => bridge.invoke('plugin:resources|close', { rid }).catch(() => undefined);
  let settled = false;
  const onAbort = () => {
    bridge.invoke(settled ? 'plugin:http|fetch_cancel_body' : 'plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  let head: Head;
  try {
    head = (await bridge.invoke('plugin:http|fetch_send', { rid })) as Head;
  } catch (e) {
    signal?.removeEventListener('abort', onAbort);
    void release();
    throw signal?.aborted ? abortError(signal) : new TypeError(typeof e === 'string' ? e : String(e));
  }
  settled = true;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    signal?.removeEventListener('abort', onAbort);
    void release();
  };
  const stream = new ReadableStream<Uint8Array>({
    async pull(controller) {
      try {
        const chunk = (await bridge.invoke('plugin:http|fetch_read_body', { rid })) as { data: string; done: boolean };
        const bytes = fromBase64(chunk.data);
        if (bytes.length) controller.enqueue(bytes);
        if (chunk.done) {
          controller.close();
          finish();
        }
      } catch (e) {
        controller.error(signal?.aborted ? abortError(signal) : new TypeError(typeof e === 'string' ? e : String(e)));
        finish();
      }
    },
    cancel() {
      bridge.invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
      finish();
    },
  });
  const nullBody = NULL_BODY.has(head.status) || request.method === 'HEAD';
  if (nullBody) {
    void stream.cancel();
  }
  const response = new Response(nullBody ? null : stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}

/** The page's fetch for other origins; the same Response as the page's own fetch. */
export function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const bridge = shellBridge();
  if (bridge) return shellFetch(bridge, input, init);
  const origin = globalThis.location?.origin ?? 'http://localhost';
  if (typeof input === 'string' || input instanceof URL) return fetch(proxiedAddress(input, origin), init);
  const address = proxiedAddress(input.url, origin);
  return fetch(address === input.url ? input : new Request(String(address), input), init);
}
