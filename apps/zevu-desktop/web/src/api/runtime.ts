// The request side of the typed client: how one operation call becomes a
// request and its answer a value. The generated operations (gen/operations.ts)
// describe each operation; everything they share lives here.
import { isInsideShell } from './where';
import { credentialsMode, httpBase } from './address';
import { readModel, writeJson } from './convert';

export type Shape =
  | 'x'
  | 'd'
  | { r: string }
  | { a: Shape }
  | { o: Record<string, Shape>; m?: Shape }
  | { u: Shape[] }
  | { v: string; c: Record<string, Shape>; b: Shape };

export interface OperationSpec {
  id: string;
  call: string;
  method: string;
  path: string;
  pathParams: string[];
  query: { name: string; required: boolean; list: boolean }[];
  headers: { name: string; required: boolean }[];
  body: { name: string; required: boolean; contentType: string } | null;
  answer: 'json' | 'text' | 'blob' | 'void';
  answerType: string | null;
  shape: Shape;
  comma: boolean;
}

/** The backend answered with a status outside 200..299; the body is still unread. */
export class ResponseError extends Error {
  override name = 'ResponseError';
  constructor(public readonly response: Response, message = 'Response returned an error code') {
    super(message);
  }
}

/** A required parameter was missing; raised before anything is sent. */
export class RequiredError extends Error {
  override name = 'RequiredError';
  constructor(public readonly field: string, message: string) {
    super(message);
  }
}

export function isResponseError(e: unknown): e is ResponseError {
  return e instanceof ResponseError || (!!e && (e as { name?: unknown }).name === 'ResponseError' && (e as { response?: unknown }).response != null);
}

// ---- types drawn from the generated schema --------------------------------

type Present<T> = [T] extends [never] ? {} : [T] extends [undefined] ? {} : NonNullable<T>;
type Parameters_<O> = O extends { parameters: infer P } ? P : {};
export type PathOf<O> = Present<Parameters_<O> extends { path?: infer X } ? X : never>;
export type QueryOf<O> = Present<Parameters_<O> extends { query?: infer X } ? X : never>;
export type HeaderOf<O> = Present<Parameters_<O> extends { header?: infer X } ? X : never>;
export type BodyOf<O, CT extends string> = O extends { requestBody?: infer B }
  ? NonNullable<B> extends { content: infer C } ? (CT extends keyof C ? C[CT] : unknown) : unknown
  : unknown;
export type AnswerOf<O, S extends string | null, CT extends string | null> = O extends { responses: infer R }
  ? S extends keyof R
    ? R[S] extends { content: infer C } ? (CT extends keyof C ? C[CT] : unknown) : unknown
    : (S extends `${infer N extends number}` ? (N extends keyof R ? (R[N] extends { content: infer C } ? (CT extends keyof C ? C[CT] : unknown) : unknown) : unknown) : unknown)
  : unknown;

/** The raw answer of an operation together with its converter. */
export interface Raw<T> {
  raw: Response;
  value(): Promise<T>;
}

// ---- encoding -------------------------------------------------------------

function scalar(v: unknown): string {
  if (v instanceof Date) return v.toISOString();
  return String(v);
}

/**
 * The query string of a call: name=value pairs joined by "&"; a list repeats
 * its name per element (types=A&types=B), or, with `comma`, is one parameter
 * whose elements are joined by commas (brokers=A,B); a nested record adds
 * name[field]=value; dates are ISO-8601 in UTC. Absent values are left out.
 */
export function encodeQuery(params: Record<string, unknown>, comma = false, prefix = ''): string {
  const parts: string[] = [];
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null) continue;
    const name = prefix ? `${prefix}[${key}]` : key;
    if (Array.isArray(value)) {
      const items = value.filter((v) => v !== undefined && v !== null);
      if (comma) {
        parts.push(`${encodeURIComponent(name)}=${items.map((v) => encodeURIComponent(scalar(v))).join(',')}`);
      } else {
        for (const v of items) parts.push(`${encodeURIComponent(name)}=${encodeURIComponent(scalar(v))}`);
      }
    } else if (typeof value === 'object' && !(value instanceof Date)) {
      const nested = encodeQuery(value as Record<string, unknown>, comma, name);
      if (nested) parts.push(nested);
    } else {
      parts.push(`${encodeURIComponent(name)}=${encodeURIComponent(scalar(value))}`);
    }
  }
  return parts.join('&');
}

/** The operation's address: its path with each {name} replaced, and its query string. */
export function buildAddress(spec: Pick<OperationSpec, 'path' | 'query' | 'comma'>, params: Record<string, unknown>): string {
  const path = spec.path.replace(/\{([^}]+)\}/g, (_, name: string) => encodeURIComponent(scalar(params[name])));
  const query: Record<string, unknown> = {};
  for (const q of spec.query) if (q.name in params) query[q.name] = params[q.name];
  const qs = encodeQuery(query, spec.comma);
  return qs ? `${path}?${qs}` : path;
}

function checkRequired(spec: OperationSpec, params: Record<string, unknown>) {
  const required = [
    ...spec.pathParams,
    ...spec.query.filter((q) => q.required).map((q) => q.name),
    ...spec.headers.filter((h) => h.required).map((h) => h.name),
    ...(spec.body?.required ? [spec.body.name] : []),
  ];
  for (const name of required) {
    if (params[name] === undefined || params[name] === null) {
      throw new RequiredError(
        name,
        `Required parameter requestParameters.${name} was null or undefined when calling ${spec.call}.`,
      );
    }
  }
}

const isJsonType = (ct: string) => /^application\/json\b/i.test(ct) || /\+json\b/i.test(ct);

function storedToken(): string | null {
  try {
    return globalThis.localStorage?.getItem('token') ?? null;
  } catch {
    return null;
  }
}

/** The request a call sends: address, method, headers, body and credentials. */
export function buildRequest(spec: OperationSpec, params: Record<string, unknown>, init: RequestInit = {}): { url: string; init: RequestInit } {
  checkRequired(spec, params);
  let url = buildAddress(spec, params);
  const headers: Record<string, string> = {};
  const contentType = spec.body?.contentType;
  if (!contentType || isJsonType(contentType)) headers['Content-Type'] = 'application/json';
  else if (!/multipart\/form-data/i.test(contentType)) headers['Content-Type'] = contentType;
  // multipart: the platform adds the boundary itself.
  for (const h of spec.headers) {
    const v = params[h.name];
    if (v !== undefined && v !== null) headers[h.name] = scalar(v);
  }
  let body: BodyInit | undefined;
  if (spec.body) {
    const v = params[spec.body.name];
    if (v !== undefined) {
      if (v instanceof FormData || v instanceof URLSearchParams || v instanceof Blob || v instanceof ArrayBuffer) body = v as BodyInit;
      else if (isJsonType(spec.body.contentType)) body = JSON.stringify(writeJson(v));
      else body = v as BodyInit;
    }
  }
  const out: RequestInit = { ...init, method: spec.method, headers: { ...headers, ...(init.headers as Record<string, string> | undefined) } };
  if (body !== undefined) out.body = body;
  const base = httpBase();
  if (base) {
    url = base + url;
    out.credentials = 'omit';
  } else {
    out.credentials = credentialsMode();
  }
  if (!isInsideShell()) {
    const token = storedToken();
    if (token) (out.headers as Record<string, string>).Authorization = `Bearer ${token}`;
  }
  return { url, init: out };
}

async function convert(spec: OperationSpec, shapes: Record<string, Shape>, res: Response): Promise<unknown> {
  switch (spec.answer) {
    case 'json': {
      const text = await res.text();
      if (text === '') return undefined;
      return readModel(JSON.parse(text), spec.shape, shapes);
    }
    case 'text':
      return res.text();
    case 'blob':
      return res.blob();
    default:
      return undefined;
  }
}

export async function rawOperation(spec: OperationSpec, shapes: Record<string, Shape>, params: Record<string, unknown>, init?: RequestInit): Promise<Raw<unknown>> {
  const { url, init: req } = buildRequest(spec, params ?? {}, init);
  const res = await fetch(url, req);
  if (res.status < 200 || res.status > 299) throw new ResponseError(res);
  return { raw: res, value: () => convert(spec, shapes, res) };
}

export async function callOperation(spec: OperationSpec, shapes: Record<string, Shape>, params: Record<string, unknown>, init?: RequestInit): Promise<unknown> {
  const raw = await rawOperation(spec, shapes, params, init);
  return raw.value();
}
