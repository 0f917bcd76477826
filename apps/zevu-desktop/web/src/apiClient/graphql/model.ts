// The GraphQL request as the form holds it (the stored record with a
// GRAPH_QL body of query, variables text and operation name), the records
// sent and saved, the subscription's start message and the reading of its
// replies and events, the log entries of a send, and the answer shown.
import type { Model } from '../../api/models';
import { entryId, HIDDEN, hideSecrets, type LogEntry } from '../live/log';
import { defaultSettings, httpFormOf, type Auth, type HttpForm } from '../model';
import { operationNameOf, operationTypeOf } from './operation';

export interface GqlBody {
  type: 'GRAPH_QL';
  query: string;
  /** JSON text */
  variables: string;
  operationName: string;
}

export type GqlSettings = Model<'GraphQlRequestSettingsDto'>;

export type GqlForm = Omit<Model<'GraphQlRequestDto'>, 'authorization' | 'settings'> & {
  method: 'POST';
  body: GqlBody;
  authorization: Auth;
  settings: GqlSettings;
};

export const defaultGqlSettings = (): GqlSettings => {
  const { redirect: _r, ...rest } = defaultSettings();
  return rest;
};

/** "New GraphQL request": no address, rows or parameters, no authorization, an empty query of type QUERY, scripts off. */
export function defaultGqlRequest(): GqlForm {
  return {
    type: 'REQUEST',
    protocol: 'GRAPHQL',
    name: 'New GraphQL request',
    method: 'POST',
    url: '',
    headers: [],
    params: [],
    authorization: { type: 'NO_AUTH' },
    settings: defaultGqlSettings(),
    scripts: { pre: { enabled: false, scriptContent: '' }, post: { enabled: false, scriptContent: '' } },
    operation: { query: '', variables: {}, operationType: 'QUERY' },
    body: { type: 'GRAPH_QL', query: '', variables: '{}', operationName: '' },
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

const OPERATION_TYPES = ['QUERY', 'MUTATION', 'SUBSCRIPTION'] as const;

/** A stored GraphQL request as the form: the body from the stored body when it holds a query, else from the operation. */
export function gqlFormOf(v: unknown): GqlForm {
  const d = defaultGqlRequest();
  if (!isObj(v)) return d;
  const h = httpFormOf(v);
  const op = isObj(v.operation) ? v.operation : {};
  const operation: NonNullable<GqlForm['operation']> = {
    query: str(op.query),
    variables: isObj(op.variables) ? op.variables : {},
    operationType: OPERATION_TYPES.find((x) => x === op.operationType) ?? 'QUERY',
    ...(typeof op.operationName === 'string' ? { operationName: op.operationName } : {}),
  };
  const b = isObj(v.body) ? v.body : null;
  const body: GqlBody =
    b && b.type === 'GRAPH_QL' && str(b.query).trim()
      ? { type: 'GRAPH_QL', query: str(b.query), variables: typeof b.variables === 'string' ? b.variables : JSON.stringify(b.variables ?? {}, null, 2), operationName: str(b.operationName) }
      : { type: 'GRAPH_QL', query: operation.query, variables: JSON.stringify(operation.variables ?? {}, null, 2), operationName: operation.operationName ?? '' };
  const s = isObj(v.settings) ? v.settings : {};
  const { redirect: _r, ...settings } = h.settings ?? {};
  return {
    ...d,
    id: h.id,
    name: h.name ?? d.name,
    url: h.url ?? '',
    path: h.path,
    hasSavedResponses: h.hasSavedResponses,
    headers: h.headers,
    params: h.params,
    authorization: h.authorization,
    scripts: h.scripts,
    settings: { ...settings, ...(typeof s.subscriptionTimeout === 'number' ? { subscriptionTimeout: s.subscriptionTimeout } : {}) },
    operation,
    ...(v.subscriptionProtocol === 'graphql-ws' || v.subscriptionProtocol === 'subscriptions-transport-ws' ? { subscriptionProtocol: v.subscriptionProtocol } : {}),
    body,
  };
}

/** The variables text as an object: blank, broken or not an object gives {}. */
export function variablesOf(text: string): Record<string, unknown> {
  if (!text.trim()) return {};
  try {
    const v: unknown = JSON.parse(text);
    return isObj(v) ? v : {};
  } catch {
    return {};
  }
}

/** The operation sent: the form's query (else the stored one's), its variables, name and type. */
export function operationOf(f: GqlForm): NonNullable<GqlForm['operation']> {
  const query = f.body.query || f.operation?.query || '';
  const name = operationNameOf(query) ?? (f.body.operationName.trim() || null);
  return { query, variables: variablesOf(f.body.variables), ...(name ? { operationName: name } : {}), operationType: operationTypeOf(query, f.operation?.operationType) };
}

/** The record sent and saved: without the page's own members, the operation from the body, the parameters given. */
export function gqlRecord(f: GqlForm, params: Model<'Param'>[]): Model<'GraphQlRequestDto'> {
  const { internal: _i, updated: _u, hasSavedResponses: _h, author: _a, path: _p, body: _b, method: _m, ...rest } = f;
  return { ...rest, type: 'REQUEST', protocol: 'GRAPHQL', params, operation: operationOf(f) };
}

/** The form as the HTTP tabs (authorization, headers, scripts) read it. */
export function asHttp(f: GqlForm): HttpForm {
  return { type: 'REQUEST', protocol: 'HTTP', method: 'POST', url: f.url, headers: f.headers, authorization: f.authorization, scripts: f.scripts, body: { type: 'NONE' }, params: f.params };
}

/** The parts an HTTP tab changed, put back. */
export const fromHttp = (f: GqlForm, h: HttpForm): GqlForm => ({ ...f, headers: h.headers, authorization: h.authorization, scripts: h.scripts });

export function problemsOf(f: GqlForm): { url?: true; auth?: true } {
  const a = f.authorization;
  const blank = (s: string | undefined) => !(s ?? '').trim();
  return {
    ...(blank(f.url) ? { url: true as const } : {}),
    ...((a.type === 'BASIC' && (blank(a.username) || blank(a.password))) || (a.type === 'BEARER' && blank(a.token)) ? { auth: true as const } : {}),
  };
}

// ---- the subscription ------------------------------------------------------------------

/** "https://" becomes "wss://", "http://" "ws://". */
export const wsAddress = (url: string) => url.trim().replace(/^https:\/\//i, 'wss://').replace(/^http:\/\//i, 'ws://');

export function subscriptionStart(f: GqlForm, params: Model<'Param'>[]) {
  const rec = gqlRecord(f, params);
  return {
    url: wsAddress(f.url),
    headers: f.headers ?? [],
    authorization: f.authorization,
    settings: f.settings,
    subscriptionProtocol: f.subscriptionProtocol ?? 'graphql-ws',
    id: f.id,
    subscription: { ...rec.operation, operationType: 'SUBSCRIPTION' as const },
  };
}

export const TOPIC_PREFIX = '/user/queue/graphql/';

export type AckOutcome = { topic: string } | { error: string } | { event: string };

/** The reply on "/user/queue/graphql": the topic to follow, an error, or an event that came first. */
export function readAck(body: string): AckOutcome {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse GraphQL subscription ack' };
  }
  if (!isObj(v)) return { error: 'Failed to parse GraphQL subscription ack' };
  const err = isObj(v.error) ? str(v.error.message) : str(v.error);
  if (err) return { error: err };
  if (v.type !== 'CONNECTION_ACK') return { event: body };
  const topic = str(v.subscriptionTopic);
  if (!topic.startsWith(TOPIC_PREFIX) || topic.length === TOPIC_PREFIX.length) return { error: 'GraphQL subscription topic is missing in ack response' };
  return { topic };
}

/** The first message of an error: of a JSON list (or its text), an object, or the text itself. */
export function errorMessage(e: unknown): string {
  if (Array.isArray(e)) return e.length ? errorMessage(e[0]) : '';
  if (isObj(e)) return typeof e.message === 'string' ? e.message : JSON.stringify(e);
  if (typeof e === 'string') {
    const t = e.trim();
    if (t.startsWith('[') || t.startsWith('{')) {
      try {
        return errorMessage(JSON.parse(t));
      } catch {
        return e;
      }
    }
    return e;
  }
  return e === undefined || e === null ? '' : String(e);
}

/** A one-line preview: white space collapsed, cut to 160 characters. */
export function preview(text: string): string {
  const one = text.replace(/\s+/g, ' ').trim();
  return one.length > 160 ? one.slice(0, 160) : one;
}

const json2 = (v: unknown) => JSON.stringify(v, null, 2) ?? 'null';

export type GqlEntryType = 'request' | 'response' | 'completed';

/** A log entry of a send: requests outgoing, responses incoming, the completion a system entry. */
export function gqlEntry(type: GqlEntryType, body: unknown, text: string, now = new Date()): LogEntry {
  const b = typeof body === 'string' ? body : json2(body);
  return {
    id: entryId(),
    type: type === 'request' ? 'outgoing' : type === 'response' ? 'incoming' : 'system',
    ...(type === 'completed' ? { kind: 'COMPLETE' } : {}),
    ts: now.toISOString(),
    text,
    body: b,
    preview: type === 'completed' ? text : preview(b),
  };
}

/** The request entry's body: query and variables. */
export const requestBody = (f: GqlForm) => ({ query: operationOf(f).query, variables: variablesOf(f.body.variables) });

export type EventOutcome = { entry: LogEntry; end?: true } | { error: string };

/** An event of the subscription's topic. */
export function readEvent(body: string, completedText: string): EventOutcome {
  let v: unknown;
  try {
    v = JSON.parse(body);
  } catch {
    return { error: 'Failed to parse GraphQL subscription event' };
  }
  if (!isObj(v)) return { error: 'Failed to parse GraphQL subscription event' };
  if (v.type === 'COMPLETE') return { entry: gqlEntry('completed', '', completedText), end: true };
  if (v.type === 'ERROR') return { entry: gqlEntry('response', { error: errorMessage(v.error) }, '') };
  return { entry: gqlEntry('response', v.payload ?? null, '') };
}

// ---- the answer of a query or mutation ----------------------------------------------------

export interface GqlShown {
  body: string;
  headers: Record<string, string>;
  status?: number;
  duration?: number;
  size?: number;
  network?: Model<'NetworkMetadataDto'>;
  scripts?: Model<'ScriptsExecutionDto'>;
  url?: string;
  data?: Record<string, unknown>;
  errors?: Model<'GraphQlExecuteError'>[];
  extensions?: Record<string, unknown>;
}

/** The body shown: {data (null when absent), errors ([] when absent), extensions (when present)}. */
export function shownOf(a: Model<'GraphQlExecuteResponseDto'>, url: string): GqlShown {
  const body = { data: a.data ?? null, errors: a.errors ?? [], ...(a.extensions ? { extensions: a.extensions } : {}) };
  const headers: Record<string, string> = {};
  for (const h of a.headers ?? []) if (h.key) headers[h.key] = h.value ?? '';
  return {
    body: json2(body),
    headers,
    status: a.httpStatus,
    duration: a.duration,
    size: a.size,
    network: a.network,
    scripts: a.scripts,
    url,
    ...(a.data ? { data: a.data } : {}),
    errors: a.errors ?? [],
    ...(a.extensions ? { extensions: a.extensions } : {}),
  };
}

/** A saved GraphQL response's answer as shown. */
export function shownOfSaved(v: unknown): GqlShown | null {
  if (!isObj(v)) return null;
  const headers: Record<string, string> = {};
  if (Array.isArray(v.headers)) for (const h of v.headers) if (isObj(h) && typeof h.key === 'string') headers[h.key] = str(h.value);
  const body = typeof v.body === 'string' && v.body ? v.body : json2({ data: v.data ?? null, errors: v.errors ?? [], ...(v.extensions ? { extensions: v.extensions } : {}) });
  const num = (x: unknown) => (typeof x === 'number' ? x : undefined);
  return { body, headers, status: num(v.status), duration: num(v.duration), size: num(v.size) };
}

/** The saved-response record of a shown answer. */
export function savedGqlResponse(f: GqlForm, shown: GqlShown, name: string): Model<'GraphQlRequestResponseDto'> {
  return {
    protocol: 'GRAPHQL',
    type: 'RESPONSE',
    name,
    request: { protocol: 'GRAPHQL', id: f.id ?? 0, name: f.name, url: f.url, operation: operationOf(f), headers: f.headers, authorization: f.authorization },
    response: {
      protocol: 'GRAPHQL',
      status: shown.status ?? 0,
      duration: shown.duration ?? 0,
      size: shown.size ?? 0,
      body: shown.body,
      headers: Object.entries(shown.headers).map(([key, value]) => ({ key, value })),
      ...(shown.data ? { data: shown.data } : {}),
      ...(shown.errors ? { errors: shown.errors } : {}),
      ...(shown.extensions ? { extensions: shown.extensions } : {}),
      ...(shown.network ? { network: shown.network } : {}),
    },
  };
}

/** The request written into a session file: credentials (header values, password, token, secret key) left out unless asked for. */
export function sessionRequest(f: GqlForm, params: Model<'Param'>[], secrets: boolean): Record<string, unknown> {
  const rec = gqlRecord(f, params);
  if (secrets) return { ...rec };
  const a = { ...f.authorization };
  for (const k of ['password', 'token', 'secretKey', 'SessionToken'] as const) if (a[k]) a[k] = HIDDEN;
  return { ...rec, headers: hideSecrets(rec.headers ?? []), authorization: a };
}
