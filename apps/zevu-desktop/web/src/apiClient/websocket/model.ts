// The WebSocket request as the form holds it, and the pure steps of its
// session: address and message checks, the STOMP frame text with its header
// escaping, the connect message, and how a message from the backend becomes
// a log entry (or an error when it is over the size limit).
import type { Model } from '../../api/models';
import { addressFromRows } from '../http/address';
import { entryId, type LogEntry } from '../live/log';

export type WsForm = Model<'WebSocketRequestDto'>;
export type WsSettings = Required<Model<'WebSocketSettingsDto'>>;
export type StompFrame = Model<'WebSocketStompFrameDto'>;

export const WS_FORMATS = ['Text', 'JSON', 'XML', 'HTML', 'JavaScript', 'Binary'] as const;
export type WsFormat = (typeof WS_FORMATS)[number];

export const STOMP_COMMANDS: readonly { group: string; commands: readonly string[] }[] = [
  { group: 'Подключение и жизненный цикл', commands: ['CONNECT', 'STOMP', 'DISCONNECT'] },
  { group: 'Сообщения и маршрутизация', commands: ['SEND', 'SUBSCRIBE', 'UNSUBSCRIBE'] },
  { group: 'Подтверждения', commands: ['ACK', 'NACK'] },
  { group: 'Транзакции', commands: ['BEGIN', 'COMMIT', 'ABORT'] },
];
const SERVER_FRAMES = new Set(['CONNECTED', 'MESSAGE', 'RECEIPT', 'ERROR']);

// Certificates are checked unless the user turns it off.
export const defaultWsSettings = (): WsSettings => ({
  serverCertificateVerificationEnabled: true,
  handshakeRequestTimeoutMs: 0,
  reconnectionAttempts: 0,
  reconnectionIntervalMs: 5000,
  maximumMessageSizeMb: 10,
});

export const newStompFrame = (): StompFrame => ({ command: 'SEND', headers: [], body: '' });

export function defaultWsRequest(): WsForm {
  return {
    type: 'REQUEST',
    protocol: 'WEBSOCKET',
    name: 'New WebSocket request',
    url: '',
    httpParams: [],
    headers: [],
    settings: defaultWsSettings(),
    messageEditor: { format: 'Text', stompMode: false, body: '' },
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : d);

function rowsOf(v: unknown): Model<'HttpHeader'>[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObj).map((r) => ({
    enabled: r.enabled !== false,
    key: typeof r.key === 'string' ? r.key : '',
    value: typeof r.value === 'string' ? r.value : '',
    description: typeof r.description === 'string' ? r.description : '',
  }));
}

/** A stored WebSocket request as the form: missing parts take the defaults. */
export function wsFormOf(v: unknown): WsForm {
  const d = defaultWsRequest();
  if (!isObj(v)) return d;
  const s = isObj(v.settings) ? v.settings : {};
  const ds = defaultWsSettings();
  const me = isObj(v.messageEditor) ? v.messageEditor : {};
  const format = WS_FORMATS.find((f) => f === me.format) ?? 'Text';
  const stompMode = me.stompMode === true;
  const sf = isObj(me.stompFrame) ? me.stompFrame : null;
  return {
    ...d,
    id: typeof v.id === 'number' ? v.id : undefined,
    name: typeof v.name === 'string' ? v.name : d.name,
    url: typeof v.url === 'string' ? v.url : '',
    path: typeof v.path === 'string' ? v.path : undefined,
    httpParams: rowsOf(v.httpParams),
    headers: rowsOf(v.headers),
    params: Array.isArray(v.params) ? (v.params as Model<'Param'>[]) : [],
    settings: {
      serverCertificateVerificationEnabled:
        typeof s.serverCertificateVerificationEnabled === 'boolean' ? s.serverCertificateVerificationEnabled : ds.serverCertificateVerificationEnabled,
      handshakeRequestTimeoutMs: num(s.handshakeRequestTimeoutMs, ds.handshakeRequestTimeoutMs),
      reconnectionAttempts: num(s.reconnectionAttempts, ds.reconnectionAttempts),
      reconnectionIntervalMs: num(s.reconnectionIntervalMs, ds.reconnectionIntervalMs),
      maximumMessageSizeMb: num(s.maximumMessageSizeMb, ds.maximumMessageSizeMb),
    },
    messageEditor: {
      format,
      stompMode,
      body: typeof me.body === 'string' ? me.body : '',
      ...(stompMode
        ? {
            stompFrame: sf
              ? { command: typeof sf.command === 'string' ? sf.command : 'SEND', headers: rowsOf(sf.headers).map(({ key, value }) => ({ key, value })), body: typeof sf.body === 'string' ? sf.body : '' }
              : newStompFrame(),
          }
        : {}),
    },
  };
}

/** The record saved: without the page's own members, absent rows as empty lists, the frame only in STOMP mode. */
export function wsRecordToSave(f: WsForm): WsForm {
  const { internal: _i, updated: _u, hasSavedResponses: _h, author: _a, path: _p, ...rest } = f;
  const me = { ...(rest.messageEditor ?? {}) };
  if (!me.stompMode) delete me.stompFrame;
  return { ...rest, type: 'REQUEST', httpParams: rest.httpParams ?? [], headers: rest.headers ?? [], messageEditor: me };
}

export function urlProblem(url: string): string | null {
  return /^wss?:\/\//i.test(url.trim()) ? null : 'URL должен начинаться с ws:// или wss://';
}

/** Writes a STOMP header value: backslash, CR, LF and colon escaped. */
export function escapeStompValue(v: string): string {
  return v.replace(/\\/g, '\\\\').replace(/\r/g, '\\r').replace(/\n/g, '\\n').replace(/:/g, '\\c');
}

/** The frame's text, or the reason it cannot be sent. */
export function stompFrameText(frame: StompFrame): { text: string } | { error: string } {
  const command = (frame.command ?? '').trim();
  if (!command) return { error: 'STOMP command is required' };
  if (SERVER_FRAMES.has(command.toUpperCase())) return { error: `STOMP command "${command}" cannot be sent from client` };
  const lines = [command];
  for (const h of frame.headers ?? []) if (h.key) lines.push(`${h.key}:${escapeStompValue(h.value ?? '')}`);
  lines.push('', frame.body ?? '', '\0');
  return { text: lines.join('\n') };
}

/** Base64 that decodes and encodes back to itself (white space aside). */
export function isBase64(text: string): boolean {
  const compact = text.replace(/\s+/g, '');
  if (!compact) return false;
  try {
    return btoa(atob(compact)) === compact;
  } catch {
    return false;
  }
}

/** The message to send, or why it cannot be sent. */
export function outgoingMessage(me: WsForm['messageEditor']): { payload: string; binary: boolean } | { error: string } {
  const editor = me ?? {};
  if (editor.stompMode) {
    const f = stompFrameText(editor.stompFrame ?? newStompFrame());
    return 'error' in f ? f : { payload: f.text, binary: false };
  }
  const body = editor.body ?? '';
  if (!body.trim()) return { error: 'Message body is empty' };
  if (editor.format === 'JSON') {
    try {
      JSON.parse(body);
    } catch {
      return { error: 'Invalid JSON message body' };
    }
  }
  if (editor.format === 'Binary' && !isBase64(body)) return { error: 'Invalid base64 message body' };
  return { payload: body, binary: editor.format === 'Binary' };
}

/** The sub-protocols: the comma-separated values of an enabled "Sec-WebSocket-Protocol" header. */
export function subprotocols(headers: WsForm['headers']): string[] {
  return (headers ?? [])
    .filter((h) => h.enabled !== false && (h.key ?? '').trim().toLowerCase() === 'sec-websocket-protocol')
    .flatMap((h) => (h.value ?? '').split(','))
    .map((s) => s.trim())
    .filter(Boolean);
}

export function connectMessage(f: WsForm) {
  return {
    url: addressFromRows(f.url ?? '', f.httpParams ?? []),
    httpParams: f.httpParams ?? [],
    headers: f.headers ?? [],
    settings: f.settings ?? defaultWsSettings(),
  };
}

export type ConnectReply = { messagesTopic: string; sendPath: string } | { error: string };

export function readConnectReply(body: string): ConnectReply {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse WebSocket connect response' };
  }
  if (!isObj(v)) return { error: 'Failed to parse WebSocket connect response' };
  if (typeof v.error === 'string' && v.error) return { error: v.error };
  if (typeof v.messagesTopic !== 'string' || !v.messagesTopic || typeof v.sendPath !== 'string' || !v.sendPath) {
    return { error: 'WebSocket connect response is missing route data' };
  }
  return { messagesTopic: v.messagesTopic, sendPath: v.sendPath };
}

function base64Length(b64: string): number {
  const s = b64.replace(/\s+/g, '');
  const pad = s.endsWith('==') ? 2 : s.endsWith('=') ? 1 : 0;
  return Math.floor((s.length * 3) / 4) - pad;
}

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

/** A message of the session's topic as a log entry; an oversized one as an error entry. */
export function messageEntry(body: string, maxMb: number, now = new Date()): LogEntry {
  const ts = now.toISOString();
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    v = null;
  }
  if (!isObj(v)) return { id: entryId(), type: 'system', kind: 'ERROR', ts, text: 'Failed to parse WebSocket message' };
  const binary = v.type === 'binary';
  const payload = typeof v.payload === 'string' ? v.payload : '';
  const size = binary ? base64Length(payload) : utf8Length(payload);
  if (maxMb > 0 && size > maxMb * 1024 * 1024) {
    return { id: entryId(), type: 'system', kind: 'ERROR', ts, text: `Входящее сообщение превышает максимальный размер (${size} байт)` };
  }
  let format: string = 'Text';
  if (binary) format = 'Binary';
  else {
    try {
      JSON.parse(payload);
      format = 'JSON';
    } catch {
      format = 'Text';
    }
  }
  return { id: entryId(), type: v.direction === 'OUTBOUND' ? 'outgoing' : 'incoming', ts, text: 'Сообщение', format, body: payload };
}

/** The connect entry's details: how the handshake was asked for. */
export function connectDetails(f: WsForm): Record<string, unknown> {
  const protocols = subprotocols(f.headers);
  const headers: Record<string, string> = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13' };
  for (const h of f.headers ?? []) if (h.enabled !== false && h.key) headers[h.key] = h.value ?? '';
  return {
    'Метод запроса': 'STOMP',
    ...(protocols.length ? { 'Согласованный протокол': protocols.join(', ') } : {}),
    'Заголовки запроса': headers,
  };
}
