// The Socket.IO request as the form holds it, and the pure steps of its
// session: address, path, listener and argument checks, the emit message,
// the connect reply, and how an event becomes a log entry (listener
// filtering, acknowledgements matched oldest first).
import type { Model } from '../../api/models';
import { addressFromRows } from '../http/address';
import { argsPreview, entryId, type LogEntry } from '../live/log';

export type SioListener = Model<'SocketIoEventListenerDto'>;
export type SioArg = Model<'SocketIoArgDto'>;
export type SioSettings = Required<Model<'SocketIoSettingsDto'>>;
/** The form: the stored record plus the rows that live only in the page. */
export type SioForm = Model<'SocketIoRequestDto'> & { httpParams?: Model<'HttpParam'>[]; headers?: Model<'HttpHeader'>[] };

export const MAX_LISTENERS = 100;
export const RESERVED = ['connect', 'connect_error', 'disconnect', 'disconnecting', 'error', 'ping', 'pong'];
export const DEFAULT_ACK_TIMEOUT = 10000;

// Certificates are checked unless the user turns it off.
export const defaultSioSettings = (): SioSettings => ({
  serverCertificateVerificationEnabled: true,
  clientVersion: 'v4',
  handshakePath: '/socket.io',
  handshakeRequestTimeoutMs: 0,
  reconnectionAttempts: 0,
  reconnectionIntervalMs: 5000,
});

export function defaultSioRequest(): SioForm {
  return {
    type: 'REQUEST',
    protocol: 'SOCKETIO',
    name: 'New Socket.IO request',
    url: '',
    httpParams: [],
    headers: [],
    settings: defaultSioSettings(),
    messageEditor: { eventName: '', acknowledge: false, ackTimeoutMs: DEFAULT_ACK_TIMEOUT, args: [{ format: 'JSON', value: '{}' }] },
    eventListeners: [],
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : d);
const str = (v: unknown, d = '') => (typeof v === 'string' ? v : d);

/** A stored Socket.IO request as the form: missing parts take the defaults. */
export function sioFormOf(v: unknown): SioForm {
  const d = defaultSioRequest();
  if (!isObj(v)) return d;
  const s = isObj(v.settings) ? v.settings : {};
  const ds = defaultSioSettings();
  const me = isObj(v.messageEditor) ? v.messageEditor : {};
  const args = Array.isArray(me.args) ? me.args.filter(isObj).map((a) => ({ format: a.format === 'Text' ? 'Text' : 'JSON', value: str(a.value) })) : [];
  return {
    ...d,
    id: typeof v.id === 'number' ? v.id : undefined,
    name: str(v.name, d.name),
    url: str(v.url),
    path: typeof v.path === 'string' ? v.path : undefined,
    params: Array.isArray(v.params) ? (v.params as Model<'Param'>[]) : [],
    settings: {
      serverCertificateVerificationEnabled: typeof s.serverCertificateVerificationEnabled === 'boolean' ? s.serverCertificateVerificationEnabled : ds.serverCertificateVerificationEnabled,
      clientVersion: s.clientVersion === 'v3' ? 'v3' : 'v4',
      handshakePath: str(s.handshakePath, ds.handshakePath),
      handshakeRequestTimeoutMs: num(s.handshakeRequestTimeoutMs, ds.handshakeRequestTimeoutMs),
      reconnectionAttempts: num(s.reconnectionAttempts, ds.reconnectionAttempts),
      reconnectionIntervalMs: num(s.reconnectionIntervalMs, ds.reconnectionIntervalMs),
    },
    messageEditor: {
      eventName: str(me.eventName),
      acknowledge: me.acknowledge === true,
      ackTimeoutMs: num(me.ackTimeoutMs, DEFAULT_ACK_TIMEOUT),
      args: args.length ? args : [{ format: 'JSON', value: '{}' }],
    },
    eventListeners: Array.isArray(v.eventListeners)
      ? v.eventListeners.filter(isObj).map((l) => ({ ...(typeof l.id === 'number' ? { id: l.id } : {}), name: str(l.name), description: str(l.description), enabled: l.enabled !== false }))
      : [],
  };
}

/** The record saved: the stored members only (no page rows), the page's own members dropped. */
export function sioRecordToSave(f: SioForm): Model<'SocketIoRequestDto'> {
  const { internal: _i, updated: _u, hasSavedResponses: _h, author: _a, path: _p, httpParams: _hp, headers: _hd, ...rest } = f;
  return { ...rest, type: 'REQUEST' };
}

export function urlProblem(url: string): string | null {
  return /^(https?|wss?):\/\//i.test(url.trim()) ? null : 'URL должен начинаться с http://, https://, ws:// или wss://';
}

export function pathProblem(path: string): string | null {
  return path.startsWith('/') ? null : 'Путь handshake должен начинаться с /';
}

/** Each listener's problem (by index): a reserved name, or a name seen before, ignoring case. */
export function listenerProblems(list: readonly SioListener[]): Record<number, string> {
  const out: Record<number, string> = {};
  const seen = new Map<string, number>();
  list.forEach((l, i) => {
    const name = (l.name ?? '').trim().toLowerCase();
    if (!name) return;
    if (RESERVED.includes(name)) out[i] = 'Это имя события зарезервировано Socket.IO';
    else if (seen.has(name)) out[i] = 'Имена слушателей событий должны быть уникальными';
    else seen.set(name, i);
  });
  return out;
}

export function argProblem(a: SioArg): string | null {
  if (a.format !== 'JSON' || !(a.value ?? '').trim()) return null;
  try {
    JSON.parse(a.value ?? '');
    return null;
  } catch {
    return 'Некорректный JSON в аргументе';
  }
}

/** The enabled listeners with a name, as the connect message and the filter take them. */
export function activeListeners(list: readonly SioListener[] | undefined): SioListener[] {
  return (list ?? []).filter((l) => l.enabled !== false && (l.name ?? '').trim() !== '').map((l) => ({ ...l, name: (l.name ?? '').trim() }));
}

export function connectMessage(f: SioForm) {
  return {
    url: addressFromRows(f.url ?? '', f.httpParams ?? []),
    httpParams: f.httpParams ?? [],
    headers: f.headers ?? [],
    settings: f.settings ?? defaultSioSettings(),
    eventListeners: activeListeners(f.eventListeners),
  };
}

/** The emit message, or why it cannot be sent. */
export function emitMessage(me: SioForm['messageEditor']): { eventName: string; args: unknown[]; acknowledge: boolean; ackTimeoutMs: number } | { error: string } {
  const editor = me ?? {};
  const args: unknown[] = [];
  for (const a of editor.args ?? []) {
    if (a.format === 'Text') {
      args.push(a.value ?? '');
      continue;
    }
    if (!(a.value ?? '').trim()) {
      args.push(null);
      continue;
    }
    try {
      args.push(JSON.parse(a.value ?? ''));
    } catch {
      return { error: 'Invalid JSON argument' };
    }
  }
  return {
    eventName: (editor.eventName ?? '').trim() || 'message',
    args,
    acknowledge: editor.acknowledge === true,
    ackTimeoutMs: typeof editor.ackTimeoutMs === 'number' ? editor.ackTimeoutMs : DEFAULT_ACK_TIMEOUT,
  };
}

export type SioReply = { connId: string; handshake?: Record<string, unknown> } | { error: string; connectError?: boolean };

export function readConnectReply(body: string): SioReply {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse Socket.IO connect response' };
  }
  if (!isObj(v)) return { error: 'Failed to parse Socket.IO connect response' };
  if (typeof v.error === 'string' && v.error) return { error: v.error, connectError: true };
  if (typeof v.connId !== 'string' || !v.connId) return { error: 'Socket.IO connect response is missing connId' };
  return { connId: v.connId, ...(isObj(v.handshake) ? { handshake: v.handshake } : {}) };
}

/** The connect entry's details, each when present. */
export function handshakeDetails(h: Record<string, unknown> | undefined): Record<string, unknown> | undefined {
  if (!h) return undefined;
  const names: [string, string][] = [['sid', 'Session ID'], ['namespace', 'Namespace'], ['transport', 'Transport'], ['upgrades', 'Upgrades'], ['pingInterval', 'Ping interval (мс)'], ['pingTimeout', 'Ping timeout (мс)']];
  const out: Record<string, unknown> = {};
  for (const [k, label] of names) if (h[k] !== undefined && h[k] !== null) out[label] = h[k];
  return out;
}

export type EventOutcome =
  | { entry: LogEntry; ack?: 'taken' }
  | { skip: true }
  | { error: string };

/**
 * An event of the session: `pending` is the queue of events awaiting an
 * acknowledgement, oldest first (taken from when an answer comes);
 * `listening` the listener names that filter incoming events (none: all).
 */
export function eventEntry(body: string, pending: string[], listening: readonly string[], now = new Date()): EventOutcome {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse Socket.IO event' };
  }
  if (!isObj(v) || typeof v.name !== 'string') return { error: 'Failed to parse Socket.IO event' };
  const ts = now.toISOString();
  const args = Array.isArray(v.args) ? v.args : v.args === undefined ? [] : [v.args];
  const base = { id: entryId(), ts, args, argsPreview: argsPreview(args) };
  switch (v.name) {
    case 'connect':
      return { skip: true };
    case 'connect_error':
      return { entry: { ...base, type: 'system', kind: 'CONNECT_ERROR', text: 'connect_error', eventName: 'connect_error' } };
    case 'disconnect':
      return { entry: { ...base, type: 'system', kind: 'DISCONNECT', text: 'disconnect', eventName: 'disconnect' } };
    case 'acknowledge':
    case 'ack_error': {
      const awaited = pending.shift() ?? '';
      const text = `${v.name === 'acknowledge' ? 'ACK received for' : 'ACK error for'} "${awaited}"`;
      return { entry: { ...base, type: 'system', kind: v.name === 'acknowledge' ? 'ACK' : 'ERROR', text }, ack: 'taken' };
    }
  }
  if (v.direction === 'OUTBOUND') return { entry: { ...base, type: 'outgoing', text: 'Отправить', eventName: v.name } };
  if (listening.length && !listening.some((n) => n === v.name)) return { skip: true };
  return { entry: { ...base, type: 'incoming', text: 'Сообщение', eventName: v.name } };
}
