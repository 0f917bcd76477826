// Kafka's serialisers and their schemas in the send form: the sample key and
// value a new message starts with, and the checks of key and value against
// the chosen serialisers before a send or a save.
//
// A serialiser's schema is the registry's schema text: JSON Schema, or an
// Avro schema, which is read here as the JSON Schema of the JSON values the
// backend encodes with it (a union takes a value of one of its branches).
import type { Model } from '../api/models';
import { findPlaceholders } from '../editor';
import { checkAgainstSchema } from '../shared/schemaCheck';

export type SerdeDescription = Model<'SerdeDescription'>;
type Json = null | boolean | number | string | Json[] | { [k: string]: Json };
type Schema = { [k: string]: unknown };

const AVRO_NAMED = new Set(['record', 'enum', 'fixed', 'map', 'error']);
/** Avro's primitive names that JSON Schema does not have. */
const AVRO_ONLY = new Set(['int', 'long', 'float', 'double', 'bytes']);
const JSON_TYPES = new Set(['null', 'boolean', 'string', 'number', 'integer', 'object', 'array']);
const AVRO_PRIMITIVES: Record<string, Schema> = {
  null: { type: 'null' },
  boolean: { type: 'boolean' },
  int: { type: 'integer', minimum: -2147483648, maximum: 2147483647 },
  long: { type: 'integer' },
  float: { type: 'number' },
  double: { type: 'number' },
  bytes: { type: 'string' },
  string: { type: 'string' },
};

const isObj = (v: unknown): v is Schema => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Whether a parsed schema is an Avro schema rather than a JSON Schema. */
export function isAvro(s: unknown): boolean {
  if (typeof s === 'string' || Array.isArray(s)) return true;
  if (!isObj(s)) return false;
  const t = s.type;
  if (typeof t === 'string' && (AVRO_NAMED.has(t) || AVRO_ONLY.has(t))) return true;
  if (Array.isArray(t) && t.some((x) => isObj(x) || (typeof x === 'string' && !JSON_TYPES.has(x)))) return true;
  if (t === 'array' && (typeof s.items === 'string' || Array.isArray(s.items) || (isObj(s.items) && isAvro(s.items)))) return true;
  return false;
}

/**
 * The JSON Schema of the JSON values an Avro schema takes. Named types
 * (records, enums, fixed) become entries of "$defs", referred to by name,
 * so a record that refers to itself stays finite.
 */
export function avroToJsonSchema(avro: unknown): Schema {
  const defs: Record<string, Schema> = {};
  const root = fromAvro(avro, defs, '', 0);
  return Object.keys(defs).length ? { ...root, $defs: defs } : root;
}

const ref = (name: string): Schema => ({ $ref: `#/$defs/${name}` });

function define(avro: Schema, defs: Record<string, Schema>, ns: string, make: (space: string) => Schema): Schema {
  if (typeof avro.name !== 'string') return make(ns);
  const space = typeof avro.namespace === 'string' ? avro.namespace : ns;
  const full = avro.name.includes('.') || !space ? avro.name : `${space}.${avro.name}`;
  const short = full.slice(full.lastIndexOf('.') + 1);
  // Entered before the members are read, so that they may refer to it.
  defs[full] = {};
  if (short !== full) defs[short] = ref(full);
  defs[full] = make(full.includes('.') ? full.slice(0, full.lastIndexOf('.')) : space);
  return ref(full);
}

function fromAvro(avro: unknown, defs: Record<string, Schema>, ns: string, depth: number): Schema {
  if (depth > 32) return {};
  if (typeof avro === 'string') {
    if (AVRO_PRIMITIVES[avro]) return AVRO_PRIMITIVES[avro];
    const full = avro.includes('.') || !ns ? avro : `${ns}.${avro}`;
    return defs[full] ? ref(full) : defs[avro] ? ref(avro) : {};
  }
  if (Array.isArray(avro)) return { anyOf: avro.map((b) => fromAvro(b, defs, ns, depth + 1)) };
  if (!isObj(avro)) return {};
  const t = avro.type;
  if (Array.isArray(t) || isObj(t)) return fromAvro(t, defs, ns, depth + 1);
  switch (t) {
    case 'record':
    case 'error':
      return define(avro, defs, ns, (space) => {
        const properties: Record<string, Schema> = {};
        const required: string[] = [];
        for (const f of Array.isArray(avro.fields) ? avro.fields : []) {
          if (!isObj(f) || typeof f.name !== 'string') continue;
          properties[f.name] = { ...fromAvro(f.type, defs, space, depth + 1), ...(f.default !== undefined ? { default: f.default } : {}) };
          if (f.default === undefined) required.push(f.name);
        }
        return { type: 'object', properties, required };
      });
    case 'enum':
      return define(avro, defs, ns, () => ({ type: 'string', enum: Array.isArray(avro.symbols) ? avro.symbols : [] }));
    case 'fixed':
      return define(avro, defs, ns, () => ({ type: 'string' }));
    case 'array':
      return { type: 'array', items: fromAvro(avro.items, defs, ns, depth + 1) };
    case 'map':
      return { type: 'object', additionalProperties: fromAvro(avro.values, defs, ns, depth + 1) };
    default:
      return typeof t === 'string' ? fromAvro(t, defs, ns, depth + 1) : {};
  }
}

/** A serialiser's schema as JSON Schema text; null when it has none or it cannot be read. */
export function jsonSchemaText(schema: string | undefined): string | null {
  if (!schema || !schema.trim()) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(schema);
  } catch {
    // A bare Avro primitive name ("string") is valid Avro without quotes.
    if (/^[a-z]+$/.test(schema.trim()) && schema.trim() in AVRO_PRIMITIVES) return JSON.stringify(AVRO_PRIMITIVES[schema.trim()]);
    return schema;
  }
  return isAvro(parsed) ? JSON.stringify(avroToJsonSchema(parsed)) : schema;
}

// ---- samples -------------------------------------------------------------------

function resolve(root: Schema, ref: string): Schema | undefined {
  if (!ref.startsWith('#')) return undefined;
  let cur: unknown = root;
  for (const part of ref.slice(1).split('/').filter(Boolean)) {
    if (!isObj(cur)) return undefined;
    cur = cur[decodeURIComponent(part.replace(/~1/g, '/').replace(/~0/g, '~'))];
  }
  return isObj(cur) ? cur : undefined;
}

const SAMPLE_DATE = '2024-01-01T00:00:00Z';

/** A value that a JSON Schema accepts, made from its defaults, examples and types; the same for the same schema. */
export function sampleValue(schema: unknown, root: Schema = isObj(schema) ? schema : {}, depth = 0): Json {
  if (!isObj(schema) || depth > 12) return null;
  if (schema.const !== undefined) return schema.const as Json;
  if (schema.default !== undefined) return schema.default as Json;
  if (Array.isArray(schema.examples) && schema.examples.length > 0) return schema.examples[0] as Json;
  if (Array.isArray(schema.enum) && schema.enum.length > 0) return schema.enum[0] as Json;
  if (typeof schema.$ref === 'string') return sampleValue(resolve(root, schema.$ref), root, depth + 1);
  for (const k of ['oneOf', 'anyOf'] as const) {
    const branches = schema[k];
    if (Array.isArray(branches) && branches.length > 0) {
      const pick = branches.find((b) => !(isObj(b) && b.type === 'null')) ?? branches[0];
      return sampleValue(pick, root, depth + 1);
    }
  }
  if (Array.isArray(schema.allOf)) {
    const parts = schema.allOf.map((p) => sampleValue(p, root, depth + 1));
    if (parts.every((p) => isObj(p))) return Object.assign({}, ...parts) as Json;
    return parts[0] ?? null;
  }
  let type = schema.type;
  if (Array.isArray(type)) type = type.find((t) => t !== 'null') ?? type[0];
  if (type === undefined && isObj(schema.properties)) type = 'object';
  switch (type) {
    case 'object': {
      const out: { [k: string]: Json } = {};
      const props = isObj(schema.properties) ? schema.properties : {};
      for (const [k, v] of Object.entries(props)) out[k] = sampleValue(v, root, depth + 1);
      return out;
    }
    case 'array': {
      const min = typeof schema.minItems === 'number' ? Math.max(1, Math.min(schema.minItems, 10)) : 1;
      return Array.from({ length: min }, () => sampleValue(schema.items, root, depth + 1));
    }
    case 'string': {
      const fmt = schema.format;
      if (fmt === 'date-time') return SAMPLE_DATE;
      if (fmt === 'date') return SAMPLE_DATE.slice(0, 10);
      if (fmt === 'time') return '00:00:00';
      if (fmt === 'uuid') return '00000000-0000-4000-8000-000000000000';
      if (fmt === 'email') return 'user@example.com';
      if (fmt === 'uri' || fmt === 'url') return 'https://example.com';
      const min = typeof schema.minLength === 'number' ? schema.minLength : 0;
      return 'string'.padEnd(min, 'x');
    }
    case 'integer':
    case 'number': {
      const lo = typeof schema.minimum === 'number' ? schema.minimum : typeof schema.exclusiveMinimum === 'number' ? schema.exclusiveMinimum + 1 : 0;
      return type === 'integer' ? Math.ceil(lo) : lo;
    }
    case 'boolean':
      return false;
    default:
      return null;
  }
}

/**
 * The sample text of a serialiser: from its schema when it has one (a
 * string schema gives plain text, anything else indented JSON); empty
 * otherwise.
 */
export function sampleText(serde: SerdeDescription | undefined): string {
  const text = jsonSchemaText(serde?.schema);
  if (text === null) return '';
  let schema: unknown;
  try {
    schema = JSON.parse(text);
  } catch {
    return '';
  }
  const v = sampleValue(schema);
  if (typeof v === 'string' && isObj(schema) && schema.type === 'string') return v;
  return JSON.stringify(v, null, 2);
}

/** The serialiser the form starts with: the preferred one, else "String" when offered, else the first. */
export function preferredSerde(list: readonly SerdeDescription[] | undefined): SerdeDescription | undefined {
  if (!list || list.length === 0) return undefined;
  return list.find((s) => s.preferred === true) ?? list.find((s) => s.name === 'String') ?? list[0];
}

// ---- checks ------------------------------------------------------------------------

/**
 * The problems of key and content against the chosen serialisers'
 * schemas, one line each: the problem (which names the field), with where
 * in the value it is in brackets. A field with placeholders is not checked:
 * its text is JSON only once the backend has put the values in.
 */
export function schemaProblems(
  form: { key: string; content: string; keySerde?: string; valueSerde?: string },
  serdes: { key?: readonly SerdeDescription[]; value?: readonly SerdeDescription[] } | undefined,
): string[] {
  const out: string[] = [];
  const check = (field: 'key' | 'content', text: string, name: string | undefined, list: readonly SerdeDescription[] | undefined) => {
    const schema = jsonSchemaText(list?.find((s) => s.name === name)?.schema);
    if (schema === null || findPlaceholders(text).length > 0) return;
    // "A subschema had errors" only says that the lines under it follow (a "$ref" resolved).
    for (const p of checkAgainstSchema(field, schema, text).filter((x) => !x.message.endsWith('A subschema had errors.'))) out.push(`${p.message}${p.path && p.path !== '#' ? ` (${p.path})` : ''}`);
  };
  check('key', form.key, form.keySerde, serdes?.key);
  check('content', form.content, form.valueSerde, serdes?.value);
  return out;
}
