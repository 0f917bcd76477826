// The placeholder tracker: keeps a request's parameter list in step with
// the placeholders of its tracked fields, remembers where the cursor is, and
// inserts and renames placeholders. Pure functions over plain records; the
// request panels hold the state.
import { findPlaceholders, placeholderOf } from '../editor/placeholders';
import type { Param } from './kinds';

export type Protocol = 'HTTP' | 'GRAPHQL' | 'GRPC' | 'WEBSOCKET' | 'SOCKETIO';

const SCRIPTS = ['scripts.pre.scriptContent', 'scripts.post.scriptContent'];
const HTTP_AUTH = ['username', 'password', 'token', 'accessKey', 'secretKey', 'region', 'serviceName', 'sessionToken'].map((f) => `authorization.${f}`);

/** The tracked fields of a request form of each protocol (Socket.IO: one per argument of the message). */
export function trackedFields(protocol: Protocol, form?: unknown): string[] {
  switch (protocol) {
    case 'HTTP':
      return ['url', 'body.content', ...SCRIPTS, ...HTTP_AUTH];
    case 'GRAPHQL':
      return ['url', 'body.query', 'body.variables', ...SCRIPTS, ...HTTP_AUTH];
    case 'GRPC':
      return ['url', 'messages.0.payload', ...SCRIPTS, 'authorization.username', 'authorization.password', 'authorization.token'];
    case 'WEBSOCKET':
      return ['url', 'messageEditor.body'];
    case 'SOCKETIO': {
      const args = getPath(form, 'messageEditor.args');
      const n = Array.isArray(args) ? args.length : 0;
      return ['url', 'messageEditor.eventName', ...Array.from({ length: n }, (_, i) => `messageEditor.args.${i}.value`)];
    }
  }
}

/** The member at a dotted path ("messages.0.payload"), or undefined. */
export function getPath(obj: unknown, path: string): unknown {
  let cur: unknown = obj;
  for (const part of path.split('.')) {
    if (cur === null || typeof cur !== 'object') return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return cur;
}

/** A copy of `obj` with the member at `path` set (records and lists along the way copied, missing ones made). */
export function setPath<T>(obj: T, path: string, value: unknown): T {
  const [head, ...rest] = path.split('.');
  const isIndex = /^\d+$/.test(head);
  const base: Record<string, unknown> | unknown[] =
    obj !== null && typeof obj === 'object' ? (Array.isArray(obj) ? [...obj] : { ...(obj as Record<string, unknown>) }) : isIndex ? [] : {};
  const child = (base as Record<string, unknown>)[head];
  (base as Record<string, unknown>)[head] = rest.length ? setPath(child, rest.join('.'), value) : value;
  return base as T;
}

/** The texts of the tracked fields that hold text. */
export function fieldTexts(form: unknown, fields: readonly string[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of fields) {
    const v = getPath(form, f);
    if (typeof v === 'string') out[f] = v;
  }
  return out;
}

/**
 * After an edit: every placeholder name not yet in the list is added as a
 * DEFAULT parameter (in order of appearance); then every parameter whose
 * placeholder stands in no tracked field is removed.
 */
export function parseTracked(texts: Record<string, string>, params: readonly Param[]): Param[] {
  const names: string[] = [];
  const present = new Set<string>();
  for (const t of Object.values(texts)) {
    for (const r of findPlaceholders(t)) {
      if (!present.has(r.name)) names.push(r.name);
      present.add(r.name);
    }
  }
  const known = new Set(params.map((p) => p.key ?? ''));
  const added: Param[] = names.filter((n) => !known.has(n)).map((n) => ({ key: n, value: { type: 'DEFAULT' } }));
  return [...params, ...added].filter((p) => present.has(p.key ?? ''));
}

export interface Cursor {
  fieldName: string;
  anchor: { row: number; column: number };
}

/** Offset of a (row, column) in a text, both from 0, clamped to the text. */
export function offsetOf(text: string, row: number, column: number): number {
  let at = 0;
  for (let r = 0; r < row; r++) {
    const nl = text.indexOf('\n', at);
    if (nl < 0) return text.length;
    at = nl + 1;
  }
  const lineEnd = text.indexOf('\n', at);
  const len = (lineEnd < 0 ? text.length : lineEnd) - at;
  return at + Math.max(0, Math.min(column, len));
}

/**
 * Inserts the placeholder of a new parameter at the remembered cursor of
 * the active field: "param-" and the list's index counter, or the next
 * number up when that key is taken (a list that lost a parameter from its
 * middle has its counter below its largest key). Answers the new field text
 * and the list with the parameter added as DEFAULT.
 */
export function insertParameter(
  text: string | undefined,
  cursor: Cursor['anchor'] | undefined,
  params: readonly Param[],
  index: number,
): { text: string; key: string; params: Param[] } {
  const used = new Set(params.map((p) => p.key ?? ''));
  let n = Math.max(1, index);
  while (used.has(`param-${n}`)) n++;
  const key = `param-${n}`;
  const t = text ?? '';
  const at = cursor ? offsetOf(t, cursor.row, cursor.column) : t.length;
  return {
    text: `${t.slice(0, at)}${placeholderOf(key)}${t.slice(at)}`,
    key,
    params: [...params, { key, value: { type: 'DEFAULT' } }],
  };
}

/** Every placeholder of an old key replaced by the new key's, all pairs at once (so swaps work). */
export function renameInText(text: string, renames: ReadonlyMap<string, string>): string {
  if (renames.size === 0) return text;
  const runs = findPlaceholders(text);
  let out = '';
  let pos = 0;
  for (const r of runs) {
    const to = renames.get(r.name);
    if (to === undefined) continue;
    out += text.slice(pos, r.start) + placeholderOf(to);
    pos = r.end;
  }
  return out + text.slice(pos);
}

/** The renames of a list edited in place: keys changed at the same row position. */
export function renamesByRow(before: readonly Param[], after: readonly Param[]): Map<string, string> {
  const out = new Map<string, string>();
  const n = Math.min(before.length, after.length);
  for (let i = 0; i < n; i++) {
    const a = before[i].key ?? '';
    const b = after[i].key ?? '';
    if (a !== b && a !== '' && b !== '') out.set(a, b);
  }
  return out;
}

/** The tracked fields of a form with the renames applied. */
export function renameTracked<T>(form: T, fields: readonly string[], renames: ReadonlyMap<string, string>): T {
  let out = form;
  for (const [f, text] of Object.entries(fieldTexts(form, fields))) {
    const next = renameInText(text, renames);
    if (next !== text) out = setPath(out, f, next);
  }
  return out;
}
