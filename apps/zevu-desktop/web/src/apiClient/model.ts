// The API client's records, made of the interface's own: a tree item, an
// HTTP request as the form holds it (its body and authorization with the
// members of every kind), the protocol registry, the default request, and
// the reading of the backend's request answers, whose kind the protocol tells.
import type { Model } from '../api/models';

export type Protocol = Model<'RequestType'>;
export type HttpMethod = Model<'HttpMethod'>;

/** A form-data row: text (TextFormData) or a file (FileFormData). */
export type FormDataRow = Model<'FormData'> & { value?: Model<'HttpFile'> | string };

export type Body = Model<'HttpBody'> &
  Partial<Omit<Model<'RawHttpBody'>, 'type'>> & { data?: FormDataRow[] } &
  Partial<Omit<Model<'FormURLEncodedHttpBody'>, 'type'>> &
  Partial<Omit<Model<'BinaryHttpBody'>, 'type'>>;

export type Auth = Model<'HttpAuthorization'> &
  Partial<Omit<Model<'BasicHttpAuthorization'>, 'type'>> &
  Partial<Omit<Model<'BearerHttpAuthorization'>, 'type'>> &
  Partial<Omit<Model<'AWSSignatureHttpAuthorization'>, 'type'>>;

export type HttpForm = Omit<Model<'HttpRequestDto'>, 'body' | 'authorization'> & { body: Body; authorization: Auth };

export const TLS: readonly Model<'TLS'>[] = ['TLS10', 'TLS11', 'TLS12', 'TLS13', 'SSL30', 'SSL20Hello', 'DTLS12', 'DTLS10'];

export const METHODS: readonly HttpMethod[] = ['GET', 'HEAD', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS', 'TRACE', 'QUERY'];

/** What the frame needs to know of each protocol. */
export interface ProtocolFacts {
  /** the new-request menu's label */
  label: string;
  /** the default request's name */
  defaultName: string;
  multiSend: boolean;
  savedResponses: boolean;
  /** the tree badge's text (HTTP: the method's) */
  badge: string;
}

export const PROTOCOLS: Record<Protocol, ProtocolFacts> = {
  HTTP: { label: 'HTTP', defaultName: 'New HTTP request', multiSend: true, savedResponses: true, badge: 'HTTP' },
  GRAPHQL: { label: 'GraphQL', defaultName: 'New GraphQL request', multiSend: false, savedResponses: true, badge: 'GQL' },
  GRPC: { label: 'gRPC', defaultName: 'New gRPC request', multiSend: false, savedResponses: true, badge: 'gRPC' },
  WEBSOCKET: { label: 'WebSocket', defaultName: 'New WebSocket request', multiSend: false, savedResponses: false, badge: 'WS' },
  SOCKETIO: { label: 'Socket.IO', defaultName: 'New Socket.IO request', multiSend: false, savedResponses: false, badge: 'SIO' },
};

export const PROTOCOL_ORDER: readonly Protocol[] = ['HTTP', 'GRAPHQL', 'GRPC', 'WEBSOCKET', 'SOCKETIO'];

export function isProtocol(v: unknown): v is Protocol {
  return typeof v === 'string' && v in PROTOCOLS;
}

/** A protocol by its name; HTTP for anything else. */
export function protocolOf(v: unknown): Protocol {
  return isProtocol(v) ? v : 'HTTP';
}

/** The tree badge of an HTTP method: DELETE as "DEL", OPTIONS as "OPT". */
export function methodBadge(method: string | undefined): string {
  if (method === 'DELETE') return 'DEL';
  if (method === 'OPTIONS') return 'OPT';
  return method || 'GET';
}

export const defaultSettings = (): NonNullable<HttpForm['settings']> => ({
  ssl: { SSLEnabled: false, useServerCipherSuite: false, protocolsDisabled: [], cipherSuites: [] },
  redirect: { allowAutomaticallyRedirects: true, maxNumbersOfRedirect: 10 },
  urlEncodingEnabled: true,
  requestTimeout: 0,
  enableStrictHttpParser: false,
});

/** "New HTTP request": GET, no address, rows or parameters, no body, no authorization, both scripts off. */
export function defaultHttpRequest(): HttpForm {
  return {
    type: 'REQUEST',
    protocol: 'HTTP',
    name: PROTOCOLS.HTTP.defaultName,
    method: 'GET',
    url: '',
    httpParams: [],
    headers: [],
    params: [],
    body: { type: 'NONE' },
    authorization: { type: 'NO_AUTH' },
    settings: defaultSettings(),
    scripts: { pre: { enabled: false, scriptContent: '' }, post: { enabled: false, scriptContent: '' } },
  };
}

// ---- tree items ------------------------------------------------------------------

export type Storable = Model<'Storable'>;

export interface TreeItem {
  kind: 'FOLDER' | 'REQUEST';
  id: number;
  name: string;
  protocol: Protocol;
  method?: string;
  internal: boolean;
  /** a folder's collection */
  collection?: number;
  description?: string;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A folder or request of a collection's content or a folder's; null for anything else. */
export function treeItemOf(v: unknown): TreeItem | null {
  if (!isObj(v) || typeof v.id !== 'number') return null;
  if (v.type === 'FOLDER') {
    return {
      kind: 'FOLDER', id: v.id, name: String(v.name ?? ''), protocol: 'HTTP', internal: false,
      collection: typeof v.collection === 'number' ? v.collection : undefined, description: typeof v.description === 'string' ? v.description : '',
    };
  }
  if (v.type === 'REQUEST') {
    return {
      kind: 'REQUEST',
      id: v.id,
      name: String(v.name ?? ''),
      protocol: isProtocol(v.protocol) ? v.protocol : 'HTTP',
      method: typeof v.method === 'string' ? v.method : undefined,
      internal: v.internal === true,
    };
  }
  return null;
}

export function treeItems(list: readonly unknown[] | undefined): TreeItem[] {
  return (list ?? []).map(treeItemOf).filter((i): i is TreeItem => i !== null);
}

// ---- reading a stored HTTP request ---------------------------------------------------

const rows = <T extends object>(v: unknown): T[] => (Array.isArray(v) ? v.filter(isObj).map((r) => ({ ...r }) as T) : []);
const str = (v: unknown) => (typeof v === 'string' ? v : undefined);

function bodyOf(v: unknown): Body {
  if (!isObj(v) || typeof v.type !== 'string') return { type: 'NONE' };
  switch (v.type) {
    case 'RAW':
      return { type: 'RAW', content: str(v.content) ?? '' };
    case 'FORM_DATA':
      return { type: 'FORM_DATA', data: rows(v.data) };
    case 'FORM_URLENCODED':
      return { type: 'FORM_URLENCODED', params: rows(v.params) };
    case 'FILE':
      return { type: 'FILE', file: isObj(v.file) ? { fileName: str(v.file.fileName), contentType: str(v.file.contentType), bytes: str(v.file.bytes) } : undefined };
    default:
      return { type: 'NONE' };
  }
}

function authOf(v: unknown): Auth {
  if (!isObj(v)) return { type: 'NO_AUTH' };
  switch (v.type) {
    case 'BASIC':
      return { type: 'BASIC', username: str(v.username) ?? '', password: str(v.password) ?? '' };
    case 'BEARER':
      return { type: 'BEARER', token: str(v.token) ?? '' };
    case 'AWS_SIGNATURE':
      return {
        type: 'AWS_SIGNATURE', accessKey: str(v.accessKey) ?? '', secretKey: str(v.secretKey) ?? '', region: str(v.region) ?? '',
        serviceName: str(v.serviceName) ?? '', SessionToken: str(v.SessionToken) ?? '',
      };
    default:
      return { type: 'NO_AUTH' };
  }
}

function scriptOf(v: unknown): { enabled: boolean; scriptContent: string } {
  return isObj(v) ? { enabled: v.enabled === true, scriptContent: str(v.scriptContent) ?? '' } : { enabled: false, scriptContent: '' };
}

/** A stored request's answer as the HTTP form: missing parts take the defaults. */
export function httpFormOf(v: unknown): HttpForm {
  const d = defaultHttpRequest();
  if (!isObj(v)) return d;
  const settings = isObj(v.settings) ? v.settings : {};
  const ssl = isObj(settings.ssl) ? settings.ssl : {};
  const redirect = isObj(settings.redirect) ? settings.redirect : {};
  const ds = defaultSettings();
  const method = METHODS.find((m) => m === v.method) ?? 'GET';
  const scripts = isObj(v.scripts) ? v.scripts : {};
  return {
    ...d,
    id: typeof v.id === 'number' ? v.id : undefined,
    name: str(v.name) ?? d.name,
    method,
    url: str(v.url) ?? '',
    path: str(v.path),
    hasSavedResponses: v.hasSavedResponses === true,
    httpParams: rows(v.httpParams),
    headers: rows(v.headers),
    params: rows(v.params),
    body: bodyOf(v.body),
    authorization: authOf(v.authorization),
    settings: {
      ssl: {
        SSLEnabled: typeof ssl.SSLEnabled === 'boolean' ? ssl.SSLEnabled : ds.ssl?.SSLEnabled,
        useServerCipherSuite: ssl.useServerCipherSuite === true,
        protocolsDisabled: Array.isArray(ssl.protocolsDisabled) ? ssl.protocolsDisabled.map((p) => TLS.find((t) => t === p)).filter((p) => p !== undefined) : [],
        cipherSuites: Array.isArray(ssl.cipherSuites) ? ssl.cipherSuites.filter((p): p is string => typeof p === 'string') : [],
      },
      redirect: {
        allowAutomaticallyRedirects: typeof redirect.allowAutomaticallyRedirects === 'boolean' ? redirect.allowAutomaticallyRedirects : true,
        maxNumbersOfRedirect: typeof redirect.maxNumbersOfRedirect === 'number' ? redirect.maxNumbersOfRedirect : 10,
      },
      urlEncodingEnabled: typeof settings.urlEncodingEnabled === 'boolean' ? settings.urlEncodingEnabled : true,
      requestTimeout: typeof settings.requestTimeout === 'number' ? settings.requestTimeout : 0,
      enableStrictHttpParser: settings.enableStrictHttpParser === true,
    },
    scripts: { pre: scriptOf(scripts.pre), post: scriptOf(scripts.post) },
  };
}

/** Every text of a record trimmed, recursively. */
export function trimDeep<T>(v: T): T {
  if (typeof v === 'string') return v.trim() as T;
  if (Array.isArray(v)) return v.map(trimDeep) as T;
  if (isObj(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, trimDeep(x)])) as T;
  return v;
}

/** The record save and send take: without `internal` and `updated`; local mode leaves out the settings on save. */
export function recordToSend(form: HttpForm, opts: { local?: boolean; forSave?: boolean } = {}): Model<'HttpRequestDto'> {
  const { internal: _i, updated: _u, author: _a, ...rest } = form;
  const out: Model<'HttpRequestDto'> = { ...rest };
  if (opts.local && opts.forSave) delete out.settings;
  return out;
}
