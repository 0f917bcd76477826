// The pure parts of the Tarantool pages: durations typed as "чч:мм:сс" and
// sent in microseconds, the queue and task options a form sends, the
// values of a new tuple by its field types, and a tuple's key for deletion.
import type { Model } from '../api/models';

export type QueueType = Exclude<Model<'TarantoolQueueType'>, 'UNKNOWN'>;
export const QUEUE_TYPES: readonly QueueType[] = ['FIFO', 'UTUBE', 'FIFO_TTL', 'UTUBE_TTL', 'LIM_FIFO_TTL'];
export type TaskState = Model<'TarantoolTaskStatus'>;
type FieldDef = Model<'TarantoolFieldDef'>;
type Space = Model<'TarantoolSpaceDto'>;
type Tuple = Model<'TarantoolTupleDto'>;

const MICROS = 1_000_000;

/**
 * "чч:мм:сс" in microseconds: hours of any length, minutes and seconds of one
 * or two digits below 60. null for anything else (a value below 0 among it).
 */
export function hmsToMicros(text: string): number | null {
  const m = /^(\d+):(\d{1,2}):(\d{1,2})$/.exec(text.trim());
  if (!m) return null;
  const [h, min, s] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (min > 59 || s > 59) return null;
  const micros = ((h * 60 + min) * 60 + s) * MICROS;
  return Number.isSafeInteger(micros) ? micros : null;
}

/** Microseconds as "чч:мм:сс" (whole seconds; hours not capped at 24); '' for none. */
export function microsToHms(micros: number | null | undefined): string {
  if (micros === null || micros === undefined || !Number.isFinite(micros) || micros < 0) return '';
  const total = Math.floor(micros / MICROS);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(total / 3600))}:${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`;
}

/** Seconds as "1д 02:03:04" (days only when there are some). */
export function formatUptime(seconds: number | null | undefined, day: string): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.floor(seconds);
  const days = Math.floor(s / 86400);
  const rest = microsToHms((s % 86400) * MICROS);
  return days > 0 ? `${days}${day} ${rest}` : rest;
}

/** A whole number typed in a field; null when it is not one (empty counts as not given: undefined). */
export function wholeNumber(text: string): number | null | undefined {
  const v = text.trim();
  if (v === '') return undefined;
  if (!/^-?\d+$/.test(v)) return null;
  const n = Number(v);
  return Number.isSafeInteger(n) ? n : null;
}

// ---- queues ----------------------------------------------------------------

export type QueueOption = 'on_task_change' | 'temporary' | 'if_not_exists' | 'storage_mode' | 'capacity' | 'priority' | 'ttl' | 'ttr' | 'delay' | 'timeout';
export type OptionKind = 'check' | 'mode' | 'number' | 'hms';

/** The options a type's form shows, in order, and how each is typed. */
export function queueOptionFields(type: QueueType): { name: QueueOption; kind: OptionKind }[] {
  const out: { name: QueueOption; kind: OptionKind }[] = [
    { name: 'on_task_change', kind: 'check' },
    { name: 'temporary', kind: 'check' },
    { name: 'if_not_exists', kind: 'check' },
  ];
  if (type === 'UTUBE' || type === 'UTUBE_TTL') out.push({ name: 'storage_mode', kind: 'mode' });
  if (type === 'LIM_FIFO_TTL') out.push({ name: 'capacity', kind: 'number' });
  if (type === 'FIFO_TTL' || type === 'LIM_FIFO_TTL' || type === 'UTUBE_TTL') {
    out.push({ name: 'priority', kind: 'number' }, { name: 'ttl', kind: 'hms' }, { name: 'ttr', kind: 'hms' }, { name: 'delay', kind: 'number' });
  }
  if (type === 'LIM_FIFO_TTL') out.push({ name: 'timeout', kind: 'hms' });
  return out;
}

export const STORAGE_MODES = ['default', 'ready_buffer'] as const;

export type OptionValues = Partial<Record<string, string | boolean>>;

export interface OptionsResult {
  options: Record<string, unknown>;
  /** the fields whose text is not a value of their kind */
  problems: string[];
}

/**
 * The options to send for the fields shown: checked boxes as true, numbers
 * as numbers, "чч:мм:сс" in microseconds; empty or unchecked ones left out,
 * and those of fields not shown (another type's) too.
 */
export function optionsToSend(fields: readonly { name: string; kind: OptionKind }[], values: OptionValues): OptionsResult {
  const options: Record<string, unknown> = {};
  const problems: string[] = [];
  for (const f of fields) {
    const v = values[f.name];
    if (f.kind === 'check') {
      if (v === true) options[f.name] = true;
      continue;
    }
    const text = typeof v === 'string' ? v.trim() : '';
    if (text === '') continue;
    if (f.kind === 'mode') options[f.name] = text;
    else if (f.kind === 'number') {
      const n = wholeNumber(text);
      if (n === null || n === undefined || n < 0) problems.push(f.name);
      else options[f.name] = n;
    } else {
      const micros = hmsToMicros(text);
      if (micros === null) problems.push(f.name);
      else options[f.name] = micros;
    }
  }
  return { options, problems };
}

/** The task options a queue type takes ("utube" only for tube queues). */
export function taskOptionFields(type: Model<'TarantoolQueueType'> | undefined): { name: string; kind: 'number' | 'text' | 'hms' }[] {
  const tube = type === 'UTUBE' || type === 'UTUBE_TTL';
  return [
    { name: 'pri', kind: 'number' },
    ...(tube ? [{ name: 'utube', kind: 'text' as const }] : []),
    { name: 'ttl', kind: 'hms' },
    { name: 'ttr', kind: 'hms' },
    { name: 'timeout', kind: 'hms' },
    { name: 'delay', kind: 'number' },
  ];
}

/** The task options to send: as optionsToSend, "utube" as its text. */
export function taskOptionsToSend(fields: readonly { name: string; kind: 'number' | 'text' | 'hms' }[], values: OptionValues): OptionsResult {
  const text = fields.filter((f) => f.kind === 'text');
  const rest = optionsToSend(
    fields.filter((f) => f.kind !== 'text').map((f) => ({ name: f.name, kind: f.kind === 'hms' ? ('hms' as const) : ('number' as const) })),
    values,
  );
  for (const f of text) {
    const v = values[f.name];
    if (typeof v === 'string' && v.trim() !== '') rest.options[f.name] = v.trim();
  }
  return rest;
}

/** The lines of a queue's options tooltip: "name: value", ttl and ttr as durations. */
export function optionLines(options: Record<string, unknown> | undefined): string[] {
  return Object.entries(options ?? {}).map(([name, value]) => {
    if ((name === 'ttl' || name === 'ttr' || name === 'timeout') && typeof value === 'number') return `${name}: ${microsToHms(value)}`;
    return `${name}: ${typeof value === 'object' && value !== null ? JSON.stringify(value) : String(value)}`;
  });
}

// ---- tuples ----------------------------------------------------------------

/** Whether a space is one of the server's own (its name starts with "_"). */
export const isSystemSpace = (name: string) => name.startsWith('_');

/** Whether "Новый кортеж" is offered: the user may edit, the space has field definitions and is not a system space. */
export function canAddTuple(space: Space | undefined, mayEdit: boolean): boolean {
  return mayEdit && !!space && (space.fieldDefs?.length ?? 0) > 0 && !isSystemSpace(space.name ?? '');
}

export type FieldValue = { ok: true; value: unknown } | { ok: false; problem: 'required' | 'number' | 'integer' | 'boolean' | 'json' };

/** A field's text as the value of its type; an empty nullable field is null. */
export function fieldValue(def: FieldDef, text: string): FieldValue {
  const v = text.trim();
  const type = (def.type ?? 'ANY').toUpperCase();
  if (v === '') {
    if (def.nullable) return { ok: true, value: null };
    if (type === 'STRING') return { ok: true, value: '' };
    return { ok: false, problem: 'required' };
  }
  switch (type) {
    case 'STRING':
      return { ok: true, value: text };
    case 'UNSIGNED':
    case 'INTEGER': {
      const n = wholeNumber(v);
      if (n === null || n === undefined || (type === 'UNSIGNED' && n < 0)) return { ok: false, problem: 'integer' };
      return { ok: true, value: n };
    }
    case 'NUMBER': {
      const n = Number(v);
      return Number.isFinite(n) ? { ok: true, value: n } : { ok: false, problem: 'number' };
    }
    case 'BOOLEAN':
      if (v === 'true' || v === 'false') return { ok: true, value: v === 'true' };
      return { ok: false, problem: 'boolean' };
    case 'MAP':
    case 'ARRAY': {
      try {
        const parsed: unknown = JSON.parse(v);
        const isArray = Array.isArray(parsed);
        if (type === 'ARRAY' ? isArray : typeof parsed === 'object' && parsed !== null && !isArray) return { ok: true, value: parsed };
      } catch {
        // not JSON
      }
      return { ok: false, problem: 'json' };
    }
    default:
      // any, scalar and the rest: JSON when it reads as JSON, else the text
      try {
        return { ok: true, value: JSON.parse(v) };
      } catch {
        return { ok: true, value: text };
      }
  }
}

/** The values of a tuple as the insertion takes them: each wrapped as {value}. */
export const wrapValues = (values: readonly unknown[]) => values.map((value) => ({ value }));

/** The plain values of a tuple as read (each stored field, unwrapped from {value}). */
export function tupleValues(t: Tuple): unknown[] {
  return (t.values ?? []).map((v) => (Object.keys(v).length === 1 && 'value' in v ? v.value : v));
}

/**
 * What deletes a tuple: the space's first index by name and the tuple's key
 * in it (one value, or the list of the parts' values); null without an index.
 */
export function tupleKey(space: Space | undefined, t: Tuple): Model<'TarantoolDeleteTupleRequestDto'> | null {
  const index = space?.indexes?.[0];
  if (!index?.name) return null;
  const values = tupleValues(t);
  const parts = index.parts?.length ? index.parts : [{ fieldId: 0 }];
  const key = parts.map((p) => values[p.fieldId ?? 0]);
  return { index: index.name, value: { value: key.length === 1 ? key[0] : key } };
}

/**
 * A tuple's values by the names of the space's fields, in the fields' order
 * (a field past the definition by its number from 1); without a definition,
 * the names the backend paired them with.
 */
export function namedEntries(space: Space | undefined, t: Tuple): [string, unknown][] {
  const defs = space?.fieldDefs ?? [];
  if (defs.length === 0) return Object.entries(t.formattedValues ?? {});
  return tupleValues(t).map((v, i) => [defs[i]?.name || String(i + 1), v]);
}

/**
 * The named values as JSON, in the fields' order (a plain object would put
 * number-like names first): one line for the table, two-blank indented for
 * the opened row.
 */
export function namedJson(space: Space | undefined, t: Tuple, pretty = false): string {
  const entries = namedEntries(space, t);
  if (entries.length === 0) return '{}';
  if (!pretty) return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${JSON.stringify(v) ?? 'null'}`).join(',')}}`;
  const lines = entries.map(([k, v]) => `  ${JSON.stringify(k)}: ${(JSON.stringify(v, null, 2) ?? 'null').replace(/\n/g, '\n  ')}`);
  return `{\n${lines.join(',\n')}\n}`;
}

/** The configuration's sections as one name/value record ("section.name" when there is more than one section). */
export function configRows(config: Record<string, Record<string, unknown>> | undefined): Record<string, unknown> {
  const sections = Object.entries(config ?? {});
  const out: Record<string, unknown> = {};
  for (const [section, values] of sections) {
    for (const [name, value] of Object.entries(values ?? {}).sort(([a], [b]) => a.localeCompare(b))) out[sections.length > 1 ? `${section}.${name}` : name] = value;
  }
  return out;
}

/** What is wrong with a task's payload: none given, or not JSON (the server reads it as JSON). */
export function payloadProblem(text: string): 'required' | 'json' | null {
  if (text.trim() === '') return 'required';
  try {
    JSON.parse(text);
    return null;
  } catch {
    return 'json';
  }
}
