// The explorer's checks and the query they write. A field's path is its
// root type's name and the field names joined by dots ("Query.book.title");
// an argument's is its field's path and the argument in parentheses
// ("Query.book(id)"); an input field of an argument adds a dot and its name
// ("Mutation.addBook(input).title"). Checking a path checks its ancestors;
// unchecking removes it and all below it. The query is written from the
// checks; a query edited by hand is read back into checks and values.
import { Kind, parse, print, type ArgumentNode, type SelectionSetNode, type ValueNode } from 'graphql';
import { namedType, ROOT_KINDS, typeLabel, type FieldDef, type InputDef, type RootKind, type Schema, type TypeDef } from './schema';

export interface Checks {
  checked: ReadonlySet<string>;
  /** argument and input field values, as typed */
  values: ReadonlyMap<string, string>;
}

export const noChecks = (): Checks => ({ checked: new Set(), values: new Map() });

/** The path one level up; null for a root type's own name. */
export function parentPath(path: string): string | null {
  if (path.endsWith(')')) {
    const open = path.lastIndexOf('(');
    return open > 0 ? path.slice(0, open) : null;
  }
  const dot = path.lastIndexOf('.');
  return dot > 0 ? path.slice(0, dot) : null;
}

export function ancestors(path: string): string[] {
  const out: string[] = [];
  for (let p = parentPath(path); p !== null && parentPath(p) !== null; p = parentPath(p)) out.push(p);
  return out;
}

export function check(c: Checks, path: string): Checks {
  const checked = new Set(c.checked);
  checked.add(path);
  for (const a of ancestors(path)) checked.add(a);
  return { checked, values: c.values };
}

export function uncheck(c: Checks, path: string): Checks {
  const below = (p: string) => p === path || p.startsWith(`${path}.`) || p.startsWith(`${path}(`);
  return { checked: new Set([...c.checked].filter((p) => !below(p))), values: c.values };
}

export function setValue(c: Checks, path: string, value: string): Checks {
  const values = new Map(c.values);
  values.set(path, value);
  return { checked: c.checked, values };
}

// ---- writing the query --------------------------------------------------------------

const NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/;

/** An argument or input field value written by its type's name and kind. */
export function literal(text: string, typeName: string, kind: string): string {
  const t = text.trim();
  if (!t) return 'null';
  const quoted = JSON.stringify(text);
  if (typeName === 'Int' || typeName === 'Float') return NUMBER.test(t) ? t : quoted;
  if (typeName === 'Boolean') return /^(true|false)$/i.test(t) ? t.toLowerCase() : quoted;
  if (typeName === 'String' || typeName === 'ID') return quoted;
  if (kind === 'ENUM' || t === 'true' || t === 'false' || t === 'null' || NUMBER.test(t)) return t;
  return quoted;
}

const capitalize = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const KEYWORD: Record<RootKind, string> = { query: 'query', mutation: 'mutation', subscription: 'subscription' };

function inputValue(schema: Schema, c: Checks, def: InputDef, path: string): string {
  const t = namedType(def.type);
  const type = t.name ? schema.types.get(t.name) : undefined;
  if (type?.kind === 'INPUT_OBJECT') {
    const parts = type.inputFields.filter((f) => c.checked.has(`${path}.${f.name}`)).map((f) => `${f.name}: ${inputValue(schema, c, f, `${path}.${f.name}`)}`);
    return parts.length ? `{ ${parts.join(', ')} }` : 'null';
  }
  return literal(c.values.get(path) ?? '', t.name ?? '', type?.kind ?? t.kind);
}

function fieldLines(schema: Schema, c: Checks, field: FieldDef, path: string, depth: number, seen: number): string[] {
  const pad = '  '.repeat(depth);
  const args = field.args.filter((a) => c.checked.has(`${path}(${a.name})`)).map((a) => `${a.name}: ${inputValue(schema, c, a, `${path}(${a.name})`)}`);
  const head = `${pad}${field.name}${args.length ? `(${args.join(', ')})` : ''}`;
  const t = namedType(field.type);
  const type = t.name ? schema.types.get(t.name) : undefined;
  const subs = seen < 64 && type ? type.fields.filter((f) => c.checked.has(`${path}.${f.name}`)) : [];
  if (!subs.length) return [head];
  return [`${head} {`, ...subs.flatMap((f) => fieldLines(schema, c, f, `${path}.${f.name}`, depth + 1, seen + 1)), `${pad}}`];
}

/** The query text of the checks: one operation per root type with checked fields. */
export function writeQuery(schema: Schema, c: Checks): string {
  const ops: string[] = [];
  for (const kind of ROOT_KINDS) {
    const rootName = schema.roots[kind];
    const root = rootName ? schema.types.get(rootName) : undefined;
    if (!rootName || !root) continue;
    const fields = root.fields.filter((f) => c.checked.has(`${rootName}.${f.name}`));
    if (!fields.length) continue;
    const name = fields[0] ? capitalize(fields[0].name) : 'Operation';
    ops.push([`${KEYWORD[kind]} ${name} {`, ...fields.flatMap((f) => fieldLines(schema, c, f, `${rootName}.${f.name}`, 1, 0)), '}'].join('\n'));
  }
  return ops.join('\n\n');
}

// ---- reading a query back -----------------------------------------------------------

function valueText(v: ValueNode): string {
  switch (v.kind) {
    case Kind.STRING:
    case Kind.INT:
    case Kind.FLOAT:
    case Kind.ENUM:
      return v.value;
    case Kind.BOOLEAN:
      return String(v.value);
    case Kind.NULL:
      return '';
    default:
      return print(v);
  }
}

function readInput(schema: Schema, def: InputDef | undefined, value: ValueNode, path: string, checked: Set<string>, values: Map<string, string>) {
  checked.add(path);
  const t = def ? namedType(def.type) : null;
  const type = t?.name ? schema.types.get(t.name) : undefined;
  if (value.kind === Kind.OBJECT && (type?.kind === 'INPUT_OBJECT' || !type)) {
    for (const f of value.fields) readInput(schema, type?.inputFields.find((x) => x.name === f.name.value), f.value, `${path}.${f.name.value}`, checked, values);
    return;
  }
  if (type?.kind === 'INPUT_OBJECT') return; // "arg: null": checked, no input field
  values.set(path, valueText(value));
}

function readSelections(schema: Schema, type: TypeDef | undefined, set: SelectionSetNode | undefined, path: string, checked: Set<string>, values: Map<string, string>) {
  for (const sel of set?.selections ?? []) {
    if (sel.kind === Kind.INLINE_FRAGMENT) {
      readSelections(schema, type, sel.selectionSet, path, checked, values);
      continue;
    }
    if (sel.kind !== Kind.FIELD) continue;
    const name = sel.name.value;
    const p = `${path}.${name}`;
    checked.add(p);
    const def = type?.fields.find((f) => f.name === name);
    for (const a of sel.arguments ?? ([] as readonly ArgumentNode[])) readInput(schema, def?.args.find((x) => x.name === a.name.value), a.value, `${p}(${a.name.value})`, checked, values);
    const t = def ? namedType(def.type) : null;
    readSelections(schema, t?.name ? schema.types.get(t.name) : undefined, sel.selectionSet, p, checked, values);
  }
}

/** The checks and values a query text stands for; null when it does not parse. */
export function readQuery(schema: Schema, query: string): Checks | null {
  let doc;
  try {
    doc = parse(query, { noLocation: true });
  } catch {
    return null;
  }
  const checked = new Set<string>();
  const values = new Map<string, string>();
  for (const def of doc.definitions) {
    if (def.kind !== Kind.OPERATION_DEFINITION) continue;
    const rootName = schema.roots[def.operation];
    if (!rootName) continue;
    readSelections(schema, schema.types.get(rootName), def.selectionSet, rootName, checked, values);
  }
  return { checked, values };
}

// ---- the tree's rows ---------------------------------------------------------------

export type RowKind = 'root' | 'field' | 'arg' | 'input';

export interface Row {
  kind: RowKind;
  path: string;
  name: string;
  depth: number;
  /** the type as written ("[Book!]!"); the root's own name for a root */
  type: string;
  description: string;
  deprecated: boolean;
  expandable: boolean;
  /** an argument or input field that takes a typed value (not an input object) */
  takesValue: boolean;
}

export interface RowOptions {
  search: string;
  showDeprecated: boolean;
}

/** The rows shown: root types and, below each expanded row, its arguments and fields; a search keeps matches and their ancestors. */
export function visibleRows(schema: Schema, expanded: ReadonlySet<string>, o: RowOptions): Row[] {
  const q = o.search.trim().toLowerCase();
  const matches = (name: string, type: string, description: string) => !q || name.toLowerCase().includes(q) || type.toLowerCase().includes(q) || description.toLowerCase().includes(q);
  const typeOf = (ref: InputDef['type']) => {
    const n = namedType(ref).name;
    return n ? schema.types.get(n) : undefined;
  };

  const inputRows = (def: InputDef, path: string, depth: number, kind: 'arg' | 'input', guard: number): Row[] => {
    const type = typeOf(def.type);
    const isInput = type?.kind === 'INPUT_OBJECT';
    const below = isInput && expanded.has(path) && guard < 16 ? type.inputFields.flatMap((f) => inputRows(f, `${path}.${f.name}`, depth + 1, 'input', guard + 1)) : [];
    const self = matches(def.name, typeLabel(def.type), def.description);
    if (!self && below.length === 0) return [];
    return [{ kind, path, name: def.name, depth, type: typeLabel(def.type), description: def.description, deprecated: false, expandable: isInput, takesValue: !isInput }, ...below];
  };

  const fieldRows = (f: FieldDef, path: string, depth: number, guard: number): Row[] => {
    if (f.deprecated && !o.showDeprecated) return [];
    const type = typeOf(f.type);
    const subs = type?.fields ?? [];
    let below: Row[] = [];
    if (expanded.has(path) && guard < 32) {
      below = [
        ...f.args.flatMap((a) => inputRows(a, `${path}(${a.name})`, depth + 1, 'arg', 0)),
        ...subs.flatMap((s) => fieldRows(s, `${path}.${s.name}`, depth + 1, guard + 1)),
      ];
    }
    const self = matches(f.name, typeLabel(f.type), f.description);
    if (!self && below.length === 0) return [];
    return [{ kind: 'field', path, name: f.name, depth, type: typeLabel(f.type), description: f.description, deprecated: f.deprecated, expandable: subs.length > 0 || f.args.length > 0, takesValue: false }, ...below];
  };

  const rows: Row[] = [];
  for (const kind of ROOT_KINDS) {
    const name = schema.roots[kind];
    const root = name ? schema.types.get(name) : undefined;
    if (!name || !root) continue;
    const below = expanded.has(name) ? root.fields.flatMap((f) => fieldRows(f, `${name}.${f.name}`, 1, 0)) : [];
    if (q && below.length === 0) continue;
    rows.push({ kind: 'root', path: name, name, depth: 0, type: name, description: root.description, deprecated: false, expandable: true, takesValue: false }, ...below);
  }
  return rows;
}

/** The root types' names: the tree starts with them open. */
export const rootPaths = (schema: Schema) => ROOT_KINDS.map((k) => schema.roots[k]).filter((n): n is string => !!n);
