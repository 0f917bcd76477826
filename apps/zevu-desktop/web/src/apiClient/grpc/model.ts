// The gRPC request as the form holds it, its checks, the record sent and
// saved, the method list grouped by service, and the events of a call or a
// stream: newest first, at most EVENT_LIMIT of them (adding to a full list
// drops the oldest and says so), their one-line summaries, and the status
// of a stream computed from them.
import type { Model } from '../../api/models';
import { httpFormOf, type Auth } from '../model';

export type GrpcSettings = Required<Model<'GrpcRequestSettingsDto'>>;
export type GrpcEvent = Model<'GrpcStreamEventDto'>;
export type GrpcMethod = Model<'GrpcMethodDto'>;
export type MethodType = Model<'GrpcMethodType'>;
export type GrpcMessage = Model<'GrpcMessageDto'>;

export type GrpcForm = Omit<Model<'GrpcRequestDto'>, 'authorization' | 'settings'> & {
  authorization: Auth;
  settings: GrpcSettings;
  /** the ".proto" text shown in the drawer; never sent */
  protoFileContent?: string;
};

export const METHOD_TYPES: readonly MethodType[] = ['UNARY', 'CLIENT_STREAMING', 'SERVER_STREAMING', 'BIDI_STREAMING'];

// Certificates are checked unless the user turns it off.
export const defaultGrpcSettings = (): GrpcSettings => ({
  tlsEnabled: false,
  serverCertificateVerificationEnabled: true,
  serverNameOverride: '',
  includeDefaultValuesInResponse: true,
  maxResponseMessageSizeMb: 10,
  connectionTimeoutMs: 0,
  authority: '',
});

export function defaultGrpcRequest(): GrpcForm {
  return {
    type: 'REQUEST',
    protocol: 'GRPC',
    name: 'New gRPC request',
    url: '',
    metadata: [],
    params: [],
    authorization: { type: 'NO_AUTH' },
    messages: [{ sequence: 1, payload: '{}', enabled: true }],
    scripts: { pre: { enabled: false, scriptContent: '' }, post: { enabled: false, scriptContent: '' } },
    settings: defaultGrpcSettings(),
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

function settingsOf(v: unknown): GrpcSettings {
  const d = defaultGrpcSettings();
  if (!isObj(v)) return d;
  const bool = (x: unknown, def: boolean) => (typeof x === 'boolean' ? x : def);
  const num = (x: unknown, def: number) => (typeof x === 'number' && Number.isFinite(x) && x >= 0 ? x : def);
  return {
    tlsEnabled: bool(v.tlsEnabled, d.tlsEnabled),
    serverCertificateVerificationEnabled: bool(v.serverCertificateVerificationEnabled, d.serverCertificateVerificationEnabled),
    serverNameOverride: str(v.serverNameOverride),
    includeDefaultValuesInResponse: bool(v.includeDefaultValuesInResponse, d.includeDefaultValuesInResponse),
    maxResponseMessageSizeMb: num(v.maxResponseMessageSizeMb, d.maxResponseMessageSizeMb),
    connectionTimeoutMs: num(v.connectionTimeoutMs, d.connectionTimeoutMs),
    authority: str(v.authority),
  };
}

export function methodOf(v: unknown): GrpcMethod | undefined {
  if (!isObj(v) || typeof v.name !== 'string' || typeof v.serviceName !== 'string') return undefined;
  return { serviceName: v.serviceName, name: v.name, type: METHOD_TYPES.find((t) => t === v.type) ?? 'UNARY' };
}

/** A stored gRPC request as the form: missing parts take the defaults; only BASIC and BEARER are kept of the authorizations. */
export function grpcFormOf(v: unknown): GrpcForm {
  const d = defaultGrpcRequest();
  if (!isObj(v)) return d;
  const h = httpFormOf(v);
  const messages = Array.isArray(v.messages)
    ? v.messages.filter(isObj).map((m, i) => ({ sequence: typeof m.sequence === 'number' ? m.sequence : i + 1, payload: str(m.payload), enabled: m.enabled !== false }))
    : [];
  const method = methodOf(v.method);
  return {
    ...d,
    id: h.id,
    name: h.name ?? d.name,
    url: h.url || targetAddress(v.target),
    path: h.path,
    hasSavedResponses: h.hasSavedResponses,
    ...(typeof v.proto === 'number' ? { proto: v.proto } : {}),
    ...(method ? { method } : {}),
    metadata: Array.isArray(v.metadata) ? v.metadata.filter(isObj).map((r) => ({ enabled: r.enabled !== false, key: str(r.key), value: str(r.value), description: str(r.description) })) : [],
    params: h.params,
    authorization: h.authorization.type === 'BASIC' || h.authorization.type === 'BEARER' ? h.authorization : { type: 'NO_AUTH' },
    messages: messages.length ? messages : (d.messages ?? []),
    scripts: h.scripts,
    settings: settingsOf(v.settings),
  };
}

/** A saved response's target as an address ("host:port"). */
function targetAddress(v: unknown): string {
  if (!isObj(v) || typeof v.host !== 'string' || !v.host) return '';
  return typeof v.port === 'number' ? `${v.host}:${v.port}` : v.host;
}

/** The address's host and port (a scheme and a path left out). */
export function targetOf(url: string, tls: boolean): Model<'GrpcTargetDto'> | undefined {
  const m = /^(?:[a-z][a-z0-9+.-]*:\/\/)?(\[[^\]]+\]|[^/:]+)(?::(\d+))?/i.exec(url.trim());
  if (!m) return undefined;
  return { host: m[1], ...(m[2] ? { port: Number(m[2]) } : {}), tlsEnabled: tls };
}

/** The record sent and saved: without the page's own members and the ".proto" text; `proto` only when it is an id. */
export function grpcRecord(f: GrpcForm, params: Model<'Param'>[]): Model<'GrpcRequestDto'> {
  const { internal: _i, updated: _u, hasSavedResponses: _h, author: _a, path: _p, protoFileContent: _t, proto, ...rest } = f;
  return { ...rest, type: 'REQUEST', protocol: 'GRPC', params, ...(typeof proto === 'number' ? { proto } : {}) };
}

// ---- checks --------------------------------------------------------------------------

export interface GrpcProblems {
  url?: true;
  method?: true;
  /** rows whose key is not lower-case */
  metadata: number[];
  /** a unary call needs exactly one enabled message */
  unary?: true;
  auth?: true;
}

export const keyProblem = (key: string) => key !== key.toLowerCase();

export function grpcProblems(f: GrpcForm): GrpcProblems {
  const a = f.authorization;
  const blank = (s: string | undefined) => !(s ?? '').trim();
  const metadata = (f.metadata ?? []).flatMap((r, i) => (keyProblem(r.key ?? '') ? [i] : []));
  return {
    ...(blank(f.url) ? { url: true as const } : {}),
    ...(!f.method?.name ? { method: true as const } : {}),
    metadata,
    ...(f.method?.type === 'UNARY' && (f.messages ?? []).filter((m) => m.enabled !== false).length !== 1 ? { unary: true as const } : {}),
    ...((a.type === 'BASIC' && (blank(a.username) || blank(a.password))) || (a.type === 'BEARER' && blank(a.token)) ? { auth: true as const } : {}),
  };
}

export const invokable = (p: GrpcProblems) => !p.url && !p.method && !p.unary && !p.auth && p.metadata.length === 0;

// ---- methods -------------------------------------------------------------------------

export interface ServiceGroup {
  service: string;
  methods: GrpcMethod[];
}

/** Methods by service (services and methods sorted by name), narrowed by a search over both names. */
export function groupMethods(methods: readonly GrpcMethod[], search = ''): ServiceGroup[] {
  const q = search.trim().toLowerCase();
  const by = new Map<string, GrpcMethod[]>();
  for (const m of methods) {
    const service = m.serviceName ?? '';
    if (q && !service.toLowerCase().includes(q) && !(m.name ?? '').toLowerCase().includes(q)) continue;
    by.set(service, [...(by.get(service) ?? []), m]);
  }
  return [...by.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([service, list]) => ({ service, methods: [...list].sort((a, b) => (a.name ?? '').localeCompare(b.name ?? '')) }));
}

export const methodKey = (m: GrpcMethod | undefined) => (m?.name ? `${m.serviceName ?? ''}/${m.name}` : undefined);

// ---- events --------------------------------------------------------------------------

export const EVENT_LIMIT = 5000;

export interface EventList {
  /** newest (highest sequence) first */
  events: GrpcEvent[];
  /** the oldest events were dropped to keep the limit */
  trimmed: boolean;
}

export const emptyEvents = (): EventList => ({ events: [], trimmed: false });

const seq = (e: GrpcEvent) => e.sequence ?? 0;

const EVENT_TYPES: readonly NonNullable<GrpcEvent['type']>[] = ['MESSAGE', 'METADATA', 'TRAILERS', 'COMPLETE', 'ERROR'];

/** An event as the backend wrote it (a stream's JSON, a saved response's list). */
export function eventOf(v: Record<string, unknown>): GrpcEvent {
  const type = EVENT_TYPES.find((t) => t === v.type);
  const at = typeof v.timestamp === 'string' || v.timestamp instanceof Date ? new Date(v.timestamp) : null;
  return {
    ...(typeof v.sequence === 'number' ? { sequence: v.sequence } : {}),
    ...(type ? { type } : {}),
    ...(v.direction === 'OUTBOUND' || v.direction === 'INBOUND' ? { direction: v.direction } : {}),
    ...(typeof v.payload === 'string' ? { payload: v.payload } : {}),
    ...(typeof v.raw === 'string' ? { raw: v.raw } : {}),
    ...(at && !Number.isNaN(at.getTime()) ? { timestamp: at } : {}),
  };
}

/** Adds events (in any order); the list keeps the `limit` with the highest sequence, newest first. */
export function addEvents(list: EventList, added: readonly GrpcEvent[], limit = EVENT_LIMIT): EventList {
  if (added.length === 0) return list;
  const inOrder = added.every((e, i) => i === 0 || seq(added[i - 1]) <= seq(e)) && (list.events.length === 0 || seq(list.events[0]) <= seq(added[0]));
  const merged = inOrder ? [...added].reverse().concat(list.events) : [...added, ...list.events].sort((a, b) => seq(b) - seq(a));
  const over = merged.length > limit;
  return { events: over ? merged.slice(0, limit) : merged, trimmed: list.trimmed || over };
}

export interface SummaryTexts {
  metadataSent: string;
  metadataReceived: string;
  trailers: string;
  complete: string;
  error: string;
}

/** The row's summary: a message's payload on one line, else the kind's text. */
export function eventSummary(e: GrpcEvent, t: SummaryTexts): string {
  switch (e.type) {
    case 'MESSAGE': {
      const text = e.payload ?? e.raw ?? '';
      try {
        return JSON.stringify(JSON.parse(text));
      } catch {
        return text;
      }
    }
    case 'METADATA':
      return e.direction === 'OUTBOUND' ? t.metadataSent : t.metadataReceived;
    case 'TRAILERS':
      return t.trailers;
    case 'COMPLETE':
      return t.complete;
    case 'ERROR':
      return t.error;
    default:
      return e.payload ?? '';
  }
}

/** A stream's result: code 2 with the error's text when an event is ERROR, else 0 "OK"; size the payloads' total length. */
export function streamStatus(events: readonly GrpcEvent[]): { code: number; message: string } {
  const err = events.find((e) => e.type === 'ERROR');
  return err ? { code: 2, message: err.payload ?? err.raw ?? '' } : { code: 0, message: 'OK' };
}

export function streamSize(events: readonly GrpcEvent[]): number {
  return events.reduce((n, e) => n + (e.payload ?? e.raw ?? '').length, 0);
}

export interface GrpcShown {
  status: { code: number; message: string };
  events: EventList;
  metadata: Record<string, string>;
  trailers: Record<string, string>;
  duration: number;
  size: number;
  methodType?: MethodType;
}

/** A call's answer as shown (its events capped). */
export function shownOfResult(r: Model<'GrpcResponseDto'>, methodType?: MethodType): GrpcShown {
  return {
    status: { code: r.status?.code ?? 0, message: r.status?.message ?? '' },
    events: addEvents(emptyEvents(), [...(r.events ?? [])].sort((a, b) => seq(a) - seq(b))),
    metadata: r.metadata ?? {},
    trailers: r.trailers ?? {},
    duration: r.duration ?? 0,
    size: r.size ?? 0,
    ...(methodType ? { methodType } : {}),
  };
}

/** A stream's result from its events so far. */
export function shownOfStream(list: EventList, startedAt: number, now: number, methodType?: MethodType): GrpcShown {
  return { status: streamStatus(list.events), events: list, metadata: {}, trailers: {}, duration: Math.max(0, Math.round(now - startedAt)), size: streamSize(list.events), ...(methodType ? { methodType } : {}) };
}

const rowsOf = (m: Record<string, string>) => Object.entries(m).map(([key, value]) => ({ key, value, enabled: true }));

function mapOf(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (Array.isArray(v)) for (const r of v) if (isObj(r) && typeof r.key === 'string') out[r.key] = str(r.value);
  if (isObj(v)) for (const [k, x] of Object.entries(v)) if (typeof x === 'string') out[k] = x;
  return out;
}

/** The saved-response record of a shown result. */
export function savedGrpcResponse(f: GrpcForm, shown: GrpcShown, name: string): Model<'GrpcRequestResponseDto'> {
  return {
    protocol: 'GRPC',
    type: 'RESPONSE',
    name,
    request: {
      protocol: 'GRPC', id: f.id, name: f.name, ...(typeof f.proto === 'number' ? { proto: f.proto } : {}),
      ...(targetOf(f.url ?? '', f.settings.tlsEnabled) ? { target: targetOf(f.url ?? '', f.settings.tlsEnabled) } : {}),
      ...(f.method ? { method: f.method } : {}), metadata: f.metadata, messages: f.messages, authorization: f.authorization,
    },
    response: {
      protocol: 'GRPC',
      methodType: shown.methodType ?? f.method?.type ?? 'UNARY',
      status: shown.status,
      events: [...shown.events.events].reverse(),
      initialMetadata: rowsOf(shown.metadata),
      trailers: rowsOf(shown.trailers),
      duration: shown.duration,
      size: shown.size,
      ...(shown.events.trimmed ? { truncated: true } : {}),
    },
  };
}

/** A saved gRPC response's result as shown. */
export function shownOfSaved(v: unknown): GrpcShown | null {
  if (!isObj(v)) return null;
  const status = isObj(v.status) ? { code: typeof v.status.code === 'number' ? v.status.code : 0, message: str(v.status.message) } : { code: 0, message: '' };
  const events = Array.isArray(v.events) ? v.events.filter(isObj).map(eventOf) : [];
  return {
    status,
    events: addEvents(emptyEvents(), events.sort((a, b) => seq(a) - seq(b))),
    metadata: mapOf(v.initialMetadata ?? v.metadata),
    trailers: mapOf(v.trailers),
    duration: typeof v.duration === 'number' ? v.duration : 0,
    size: typeof v.size === 'number' ? v.size : 0,
    ...(METHOD_TYPES.some((t) => t === v.methodType) ? { methodType: METHOD_TYPES.find((t) => t === v.methodType) } : {}),
  };
}

// ---- the bidirectional stream's connect reply ----------------------------------------------

export type ConnectReply = { eventsTopic: string; sendPath: string; closePath: string } | { error: string };

export function readConnectReply(body: string): ConnectReply {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse gRPC connect response' };
  }
  if (!isObj(v)) return { error: 'Failed to parse gRPC connect response' };
  if (typeof v.error === 'string' && v.error) return { error: v.error };
  if (typeof v.eventsTopic !== 'string' || !v.eventsTopic) return { error: 'gRPC connect response is missing eventsTopic' };
  return { eventsTopic: v.eventsTopic, sendPath: str(v.sendPath), closePath: str(v.closePath) };
}

/** An event of the stream's topic, or null when it does not parse. */
export function readStreamEvent(body: string): GrpcEvent | null {
  try {
    const v: unknown = JSON.parse(body);
    return isObj(v) ? eventOf(v) : null;
  } catch {
    return null;
  }
}
