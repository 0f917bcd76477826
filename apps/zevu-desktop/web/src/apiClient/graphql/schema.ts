// GraphQL schemas as the explorer reads them: from an introspection answer
// (the backend's, or a pasted introspection JSON, directly or under
// `data.__schema`), or from SDL text (read by the graphql package, or, when
// that refuses the text, line by line: each `type Name { … }` block an
// object type). Also the cache key of a remote schema and the local schema
// kept in the page's session storage per request.
import { buildSchema, introspectionFromSchema } from 'graphql';

export interface TypeRef {
  kind: string;
  name: string | null;
  ofType: TypeRef | null;
}

export interface InputDef {
  name: string;
  description: string;
  type: TypeRef;
}

export interface FieldDef extends InputDef {
  args: InputDef[];
  deprecated: boolean;
}

export interface TypeDef {
  name: string;
  kind: string;
  description: string;
  fields: FieldDef[];
  inputFields: InputDef[];
  enumValues: string[];
}

export type RootKind = 'query' | 'mutation' | 'subscription';
export const ROOT_KINDS: readonly RootKind[] = ['query', 'mutation', 'subscription'];

export interface Schema {
  roots: Partial<Record<RootKind, string>>;
  types: ReadonlyMap<string, TypeDef>;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

function refOf(v: unknown, depth = 0): TypeRef {
  if (!isObj(v) || depth > 12) return { kind: 'SCALAR', name: null, ofType: null };
  return { kind: str(v.kind) || 'SCALAR', name: typeof v.name === 'string' ? v.name : null, ofType: v.ofType ? refOf(v.ofType, depth + 1) : null };
}

function inputOf(v: unknown): InputDef | null {
  if (!isObj(v) || typeof v.name !== 'string') return null;
  return { name: v.name, description: str(v.description), type: refOf(v.type) };
}

const inputs = (v: unknown): InputDef[] => (Array.isArray(v) ? v.map(inputOf).filter((x): x is InputDef => x !== null) : []);

function typeOf(v: unknown): TypeDef | null {
  if (!isObj(v) || typeof v.name !== 'string') return null;
  const fields = Array.isArray(v.fields)
    ? v.fields.flatMap((f): FieldDef[] => {
        const base = inputOf(f);
        return base && isObj(f) ? [{ ...base, args: inputs(f.args), deprecated: f.isDeprecated === true }] : [];
      })
    : [];
  const enumValues = Array.isArray(v.enumValues) ? v.enumValues.filter(isObj).map((e) => str(e.name)).filter(Boolean) : [];
  return { name: v.name, kind: str(v.kind) || 'OBJECT', description: str(v.description), fields, inputFields: inputs(v.inputFields), enumValues };
}

const rootName = (v: unknown) => (isObj(v) && typeof v.name === 'string' ? v.name : undefined);

/** The schema of an introspection answer: the schema itself, `__schema`, or `data.__schema`; null when it has no types. */
export function schemaOf(v: unknown): Schema | null {
  if (!isObj(v)) return null;
  const s = Array.isArray(v.types) ? v : isObj(v.__schema) ? v.__schema : isObj(v.data) && isObj(v.data.__schema) ? v.data.__schema : null;
  if (!s || !Array.isArray(s.types)) return null;
  const types = new Map<string, TypeDef>();
  for (const t of s.types) {
    const d = typeOf(t);
    if (d) types.set(d.name, d);
  }
  if (types.size === 0) return null;
  const roots: Partial<Record<RootKind, string>> = {};
  const q = rootName(s.queryType) ?? (types.has('Query') && !('queryType' in s) ? 'Query' : undefined);
  const m = rootName(s.mutationType) ?? (types.has('Mutation') && !('mutationType' in s) ? 'Mutation' : undefined);
  const sub = rootName(s.subscriptionType) ?? (types.has('Subscription') && !('subscriptionType' in s) ? 'Subscription' : undefined);
  if (q) roots.query = q;
  if (m) roots.mutation = m;
  if (sub) roots.subscription = sub;
  return { roots, types };
}

/** How many types the status line counts: all but the introspection system's own ("__…"). */
export const typeCount = (s: Schema) => [...s.types.keys()].filter((n) => !n.startsWith('__')).length;

// ---- SDL -------------------------------------------------------------------------

const named = (name: string, kind: string): TypeRef => ({ kind, name, ofType: null });

/** "[Book!]!" as a type reference; "!" dropped, lists kept. */
function sdlRef(text: string, kindOf: (name: string) => string): TypeRef {
  const t = text.replace(/!/g, '').trim();
  if (t.startsWith('[') && t.endsWith(']')) return { kind: 'LIST', name: null, ofType: sdlRef(t.slice(1, -1), kindOf) };
  return named(t, kindOf(t));
}

/** A line cut at commas outside parentheses: "a: Int, b(x: Int, y: Int): B" holds two fields. */
function topLevelParts(line: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < line.length; i++) {
    if (line[i] === '(') depth++;
    else if (line[i] === ')') depth = Math.max(0, depth - 1);
    else if (line[i] === ',' && depth === 0) {
      out.push(line.slice(start, i));
      start = i + 1;
    }
  }
  out.push(line.slice(start));
  return out;
}

/**
 * The simple reading of SDL: every `type Name { … }` block is an object type with a field per
 * line "name(args): Type" (comments and description lines skipped, argument types taken as named
 * scalars); Query, Mutation and Subscription are the roots.
 */
export function sdlByLines(text: string): Schema | null {
  const clean = text.replace(/"""[\s\S]*?"""/g, '').replace(/#[^\n]*/g, '');
  const blocks = [...clean.matchAll(/(?:^|[\s}])type\s+([_A-Za-z]\w*)[^{}]*\{([^}]*)\}/g)];
  if (blocks.length === 0) return null;
  const objects = new Set(blocks.map((b) => b[1]));
  const kindOf = (name: string) => (objects.has(name) ? 'OBJECT' : 'SCALAR');
  const types = new Map<string, TypeDef>();
  for (const [, name, body] of blocks) {
    const fields: FieldDef[] = [];
    for (const raw of body.split('\n').flatMap(topLevelParts)) {
      const line = raw.trim();
      if (!line || line.startsWith('"')) continue;
      const m = /^([_A-Za-z]\w*)\s*(?:\(([^)]*)\))?\s*:\s*([[\]!\w\s]+?)\s*(?:@.*)?$/.exec(line);
      if (!m) continue;
      const args = (m[2] ?? '')
        .split(',')
        .map((a) => /^\s*([_A-Za-z]\w*)\s*:\s*\[?\s*([_A-Za-z]\w*)/.exec(a))
        .filter((a): a is RegExpExecArray => a !== null)
        .map((a) => ({ name: a[1], description: '', type: named(a[2], 'SCALAR') }));
      fields.push({ name: m[1], description: '', type: sdlRef(m[3], kindOf), args, deprecated: /@deprecated\b/.test(line) });
    }
    types.set(name, { name, kind: 'OBJECT', description: '', fields, inputFields: [], enumValues: [] });
  }
  const roots: Partial<Record<RootKind, string>> = {};
  if (types.has('Query')) roots.query = 'Query';
  if (types.has('Mutation')) roots.mutation = 'Mutation';
  if (types.has('Subscription')) roots.subscription = 'Subscription';
  return { roots, types };
}

/** SDL read by the graphql package; its simple line reading when the package refuses the text. */
export function schemaOfSdl(text: string): Schema | null {
  try {
    return schemaOf(introspectionFromSchema(buildSchema(text, { assumeValidSDL: true })));
  } catch {
    return sdlByLines(text);
  }
}

/**
 * A local schema text checked: blank is invalid; a text starting with "{" must be JSON holding
 * a schema with types (directly or under `data.__schema`); anything else is SDL.
 */
export function readLocalSchema(text: string): Schema | null {
  const t = text.trim();
  if (!t) return null;
  if (t.startsWith('{')) {
    try {
      return schemaOf(JSON.parse(t));
    } catch {
      return null;
    }
  }
  return schemaOfSdl(t);
}

// ---- the remote schema's cache key ----------------------------------------------------

/** The trimmed, lower-cased address, the headers as JSON and the authorization as JSON, joined by "::". */
export function schemaKey(url: string, headers: unknown, authorization: unknown): string {
  return [url.trim().toLowerCase(), JSON.stringify(headers ?? []), JSON.stringify(authorization ?? { type: 'NO_AUTH' })].join('::');
}

// ---- the local schema, per request, in session storage -----------------------------------

export const localSchemaKey = (requestId: number | undefined) => `graphql-local-schema:${requestId !== undefined && requestId > 0 ? requestId : 'draft'}`;

function storage(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export const localSchemaStore = {
  text: (requestId: number | undefined): string => storage()?.getItem(localSchemaKey(requestId)) ?? '',
  enabled: (requestId: number | undefined): boolean => storage()?.getItem(`${localSchemaKey(requestId)}:enabled`) === 'true',
  save(requestId: number | undefined, text: string) {
    storage()?.setItem(localSchemaKey(requestId), text);
    storage()?.setItem(`${localSchemaKey(requestId)}:enabled`, 'true');
  },
  setEnabled(requestId: number | undefined, on: boolean) {
    storage()?.setItem(`${localSchemaKey(requestId)}:enabled`, on ? 'true' : 'false');
  },
};

/** The named type at the bottom of a reference. */
export function namedType(ref: TypeRef): TypeRef {
  let r = ref;
  while (r.ofType && (r.kind === 'NON_NULL' || r.kind === 'LIST')) r = r.ofType;
  return r;
}

/** A reference written as GraphQL does: "[Book!]!". */
export function typeLabel(ref: TypeRef): string {
  if (ref.kind === 'NON_NULL' && ref.ofType) return `${typeLabel(ref.ofType)}!`;
  if (ref.kind === 'LIST' && ref.ofType) return `[${typeLabel(ref.ofType)}]`;
  return ref.name ?? '?';
}
