// Conversion between the backend's JSON and the interface's model: members
// keep the backend's camel-case keys, date-time members become Date values on
// reading and ISO-8601 text in UTC with milliseconds on writing, and keys that
// the model does not know are dropped on reading. A union named by a member
// (a broker's "type") is read as the variant that member names.
import type { Shape } from './runtime';

type Obj = { o: Record<string, Shape>; m?: Shape };

function isPlain(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v) && !(v instanceof Date);
}

/** The members of a composed shape, or null when one of its parts is not a record. */
function merged(shape: Shape, shapes: Record<string, Shape>, depth = 0): Obj | null {
  if (depth > 32) return null;
  if (typeof shape === 'string') return null;
  if ('r' in shape) return shapes[shape.r] ? merged(shapes[shape.r], shapes, depth + 1) : null;
  if ('o' in shape) return shape;
  if ('v' in shape) return merged(shape.b, shapes, depth + 1);
  if ('u' in shape) {
    const out: Obj = { o: {} };
    for (const part of shape.u) {
      const m = merged(part, shapes, depth + 1);
      if (!m) return null;
      Object.assign(out.o, m.o);
      if (m.m) out.m = m.m;
    }
    return out;
  }
  return null;
}

export function parseDate(text: string): Date | string {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d;
}

/** The shape a chain of references ends at. */
function resolve(shape: Shape, shapes: Record<string, Shape>): Shape | undefined {
  let s: Shape | undefined = shape;
  for (let i = 0; i < 32 && s && typeof s !== 'string' && 'r' in s; i++) s = shapes[s.r];
  return s;
}

/** A union's own record: the base's members read, the rest kept as they are. */
function readOwn(value: unknown, base: Shape, shapes: Record<string, Shape>, depth: number): unknown {
  const obj = typeof base !== 'string' && 'o' in base ? base : merged(base, shapes);
  if (!obj || !isPlain(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[k] = Object.prototype.hasOwnProperty.call(obj.o, k) ? readModel(v, obj.o[k], shapes, depth + 1) : v;
  return out;
}

export function readModel(value: unknown, shape: Shape, shapes: Record<string, Shape>, depth = 0): unknown {
  if (value === null || value === undefined || depth > 256) return value;
  if (shape === 'x') return value;
  if (shape === 'd') return typeof value === 'string' ? parseDate(value) : value;
  if ('r' in shape) return shapes[shape.r] ? readModel(value, shapes[shape.r], shapes, depth + 1) : value;
  if ('a' in shape) return Array.isArray(value) ? value.map((v) => readModel(v, shape.a, shapes, depth + 1)) : value;
  if ('v' in shape) {
    // The variant the value names; its record repeats the base's members.
    const tag = isPlain(value) ? value[shape.v] : undefined;
    const variant = typeof tag === 'string' && Object.prototype.hasOwnProperty.call(shape.c, tag) ? shape.c[tag] : shape.b;
    // A tag may name the union itself (a request's "REQUEST", a parameter's
    // "RANDOM_UUID"): the value is then the union's own record, whose further
    // kind another member tells (a request's protocol). Its base members are
    // read; the others are kept as they came, since they belong to a kind
    // this member cannot tell.
    if (resolve(variant, shapes) === shape) return readOwn(value, shape.b, shapes, depth + 1);
    return readModel(value, variant, shapes, depth + 1);
  }
  const obj = 'o' in shape ? shape : merged(shape, shapes);
  if (!obj || !isPlain(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) {
    if (Object.prototype.hasOwnProperty.call(obj.o, k)) out[k] = readModel(v, obj.o[k], shapes, depth + 1);
    else if (obj.m) out[k] = readModel(v, obj.m, shapes, depth + 1);
  }
  return out;
}

/** The JSON form of a model value: dates as ISO-8601 in UTC with milliseconds. */
export function writeJson(value: unknown): unknown {
  if (value instanceof Date) return value.toISOString();
  if (Array.isArray(value)) return value.map(writeJson);
  if (isPlain(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) if (v !== undefined) out[k] = writeJson(v);
    return out;
  }
  return value;
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** Dates as the screens show them: day.month.year hours:minutes:seconds, local time. */
export function formatDateTime(value: Date | string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const d = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** Dates as the backend takes them: RFC 3339 in UTC with milliseconds. */
export function toRfc3339(value: Date): string {
  return value.toISOString();
}
