// The configuration keys the stream and consumer drawers know, each with
// the kind of its input, and the conversions between a configuration
// record and the editor's values: a key present in the record becomes one
// entry of the editor, an entry becomes that key again, typed (numbers as
// numbers, dates as instants, nested objects and lists field by field). An
// empty input sends nothing.
import type { Model } from '../../api/models';

export type StreamConfig = Model<'NatsStreamConfigDto'>;
export type ConsumerConfig = Model<'NatsConsumerConfigDto'>;

/** What an input holds: the text of a text, number, duration, date or choice input, a switch's state, an object's fields, a list's items. */
export type FormValue = string | boolean | FormValue[] | { [field: string]: FormValue };

export type Problem = 'number' | 'duration' | 'date';

/** Problems by path: the key, and below it the field names and list positions joined by "." ("sources.0.startSeq"). */
export type Problems = Record<string, Problem>;

/** How the editor draws an input. */
export type KindUi =
  | { type: 'text' | 'number' | 'duration' | 'date' | 'boolean' }
  | { type: 'choice'; options: readonly string[] }
  | { type: 'object'; fields: readonly FieldUi[] }
  | { type: 'list'; item: KindUi; empty: () => FormValue };

export interface FieldUi {
  key: string;
  ui: KindUi;
  empty: () => FormValue;
}

/** One kind of value: its input, its empty input, and the conversions both ways. */
export interface Kind<V> {
  ui: KindUi;
  empty: () => FormValue;
  toForm: (v: V) => FormValue;
  /** the value to send; undefined when the input is empty or wrong */
  fromForm: (f: FormValue) => V | undefined;
  check: (f: FormValue, path: string, out: Problems) => void;
}

/** A key of the table with its kind, bound to the record it belongs to. */
export interface Field<T> extends FieldUi {
  /** the key's value in `config` as an input value; undefined when the record has none */
  read: (config: Partial<T>) => FormValue | undefined;
  /** puts the input's value into `out` when it has one */
  put: (out: Partial<T>, f: FormValue) => void;
  /** removes the key from `out` */
  clear: (out: Partial<T>) => void;
  check: (f: FormValue, path: string, out: Problems) => void;
}

const asText = (f: FormValue) => (typeof f === 'string' ? f.trim() : '');
const asList = (f: FormValue): FormValue[] => (Array.isArray(f) ? f : []);
const asObject = (f: FormValue): { [field: string]: FormValue } => (typeof f === 'object' && f !== null && !Array.isArray(f) ? f : {});
const nothing = () => {};

const INTEGER = /^-?\d+$/;
// Whole numbers of years, months, weeks, days, hours, minutes and seconds, at least one.
const DURATION = /^P(?=\d|T\d)(\d+Y)?(\d+M)?(\d+W)?(\d+D)?(T(?=\d)(\d+H)?(\d+M)?(\d+S)?)?$/i;

export const text: Kind<string> = {
  ui: { type: 'text' },
  empty: () => '',
  toForm: (v) => v,
  fromForm: (f) => asText(f) || undefined,
  check: nothing,
};

export const number: Kind<number> = {
  ui: { type: 'number' },
  empty: () => '',
  toForm: (v) => String(v),
  fromForm: (f) => (INTEGER.test(asText(f)) ? Number(asText(f)) : undefined),
  check: (f, path, out) => {
    const t = asText(f);
    if (t !== '' && !INTEGER.test(t)) out[path] = 'number';
  },
};

/** An ISO-8601 duration ("PT30S", "P1DT2H"). */
export const duration: Kind<string> = {
  ui: { type: 'duration' },
  empty: () => '',
  toForm: (v) => v,
  fromForm: (f) => (DURATION.test(asText(f)) ? asText(f).toUpperCase() : undefined),
  check: (f, path, out) => {
    const t = asText(f);
    if (t !== '' && !DURATION.test(t)) out[path] = 'duration';
  },
};

export const bool: Kind<boolean> = {
  ui: { type: 'boolean' },
  empty: () => false,
  toForm: (v) => v,
  fromForm: (f) => f === true,
  check: nothing,
};

const instant = (t: string) => {
  const d = t ? new Date(t) : null;
  return d && !Number.isNaN(d.getTime()) ? d : undefined;
};

/** An instant; the input holds it as an RFC 3339 text. */
export const date: Kind<Date> = {
  ui: { type: 'date' },
  empty: () => '',
  toForm: (v) => (Number.isNaN(v.getTime()) ? '' : v.toISOString()),
  fromForm: (f) => instant(asText(f)),
  check: (f, path, out) => {
    if (asText(f) !== '' && !instant(asText(f))) out[path] = 'date';
  },
};

export function choice<V extends string>(options: readonly V[]): Kind<V> {
  const known = (t: string): t is V => (options as readonly string[]).includes(t);
  return {
    ui: { type: 'choice', options },
    empty: () => '',
    toForm: (v) => v,
    fromForm: (f) => {
      const t = asText(f);
      return known(t) ? t : undefined;
    },
    check: nothing,
  };
}

/** A nested record: every field shown; undefined when none of them has a value. */
export function object<O>(fields: readonly Field<O>[]): Kind<Partial<O>> {
  const empty = () => Object.fromEntries(fields.map((f) => [f.key, f.empty()]));
  return {
    ui: { type: 'object', fields },
    empty,
    toForm: (v) => ({ ...empty(), ...Object.fromEntries(fields.flatMap((f) => { const x = f.read(v); return x === undefined ? [] : [[f.key, x]]; })) }),
    fromForm: (form) => {
      const o = asObject(form);
      const out: Partial<O> = {};
      for (const f of fields) if (o[f.key] !== undefined) f.put(out, o[f.key]);
      return Object.keys(out).length > 0 ? out : undefined;
    },
    check: (form, path, out) => {
      const o = asObject(form);
      for (const f of fields) if (o[f.key] !== undefined) f.check(o[f.key], `${path}.${f.key}`, out);
    },
  };
}

/** A list of values of one kind: its empty items are left out; undefined when none is left. */
export function list<I>(item: Kind<I>): Kind<I[]> {
  return {
    ui: { type: 'list', item: item.ui, empty: item.empty },
    empty: () => [],
    toForm: (v) => v.map(item.toForm),
    fromForm: (form) => {
      const out = asList(form).flatMap((f) => {
        const v = item.fromForm(f);
        return v === undefined ? [] : [v];
      });
      return out.length > 0 ? out : undefined;
    },
    check: (form, path, out) => asList(form).forEach((f, i) => item.check(f, `${path}.${i}`, out)),
  };
}

/** The table's entry for `key` of the record T. */
export function field<T>() {
  return <K extends keyof T & string>(key: K, kind: Kind<NonNullable<T[K]>>): Field<T> => ({
    key,
    ui: kind.ui,
    empty: kind.empty,
    read: (config) => {
      const v = config[key];
      return v === undefined || v === null ? undefined : kind.toForm(v);
    },
    put: (out, f) => {
      const v = kind.fromForm(f);
      if (v !== undefined) out[key] = v;
    },
    clear: (out) => {
      delete out[key];
    },
    check: kind.check,
  });
}

// ---- the table -------------------------------------------------------------

const s = field<StreamConfig>();
const source = field<Model<'NatsStreamSource'>>();
const mirror = field<Model<'NatsStreamMirror'>>();
const placement = field<Model<'NatsStreamPlacement'>>();
const republish = field<Model<'NatsStreamRepublish'>>();
const transform = field<Model<'NatsStreamSubjectTransform'>>();
const limits = field<Model<'NatsStreamConsumerLimits'>>();

/** The stream keys, in the order the editor offers them. */
export const STREAM_KEYS: readonly Field<StreamConfig>[] = [
  s('retentionPolicy', choice(['limits', 'interest', 'workqueue'] as const)),
  s('discardPolicy', choice(['new', 'old'] as const)),
  s('storageType', choice(['memory', 'file'] as const)),
  s('compression', choice(['none', 's2'] as const)),
  s('maxMsgs', number),
  s('maxBytes', number),
  s('maxMsgSize', number),
  s('maxMsgsPerSubject', number),
  s('maxConsumers', number),
  s('replicas', number),
  s('firstSeq', number),
  s('maxAge', duration),
  s('duplicateWindow', duration),
  s('denyDelete', bool),
  s('denyPurge', bool),
  s('allowRollup', bool),
  s('allowDirect', bool),
  s('mirrorDirect', bool),
  s('discardNewPerSubject', bool),
  s('noAck', bool),
  s('sealed', bool),
  s('placement', object([placement('cluster', text), placement('tags', list(text))])),
  s('rePublish', object([republish('source', text), republish('destination', text), republish('headersOnly', bool)])),
  s('subjectTransform', object([transform('source', text), transform('destination', text)])),
  s('consumerLimits', object([limits('inactiveThreshold', duration), limits('maxAckPending', number)])),
  s('mirror', object([mirror('name', text), mirror('filterSubject', text), mirror('startSeq', number), mirror('startTime', date)])),
  s('sources', list(object([source('name', text), source('filterSubject', text), source('startSeq', number), source('startTime', date)]))),
];

const c = field<ConsumerConfig>();

/** The consumer keys, in the order the editor offers them. */
export const CONSUMER_KEYS: readonly Field<ConsumerConfig>[] = [
  c('durable', text),
  c('filterSubject', text),
  c('deliverPolicy', choice(['all', 'last', 'new', 'by_start_sequence', 'by_start_time', 'last_per_subject'] as const)),
  c('ackPolicy', choice(['none', 'all', 'explicit'] as const)),
  c('replayPolicy', choice(['instant', 'original'] as const)),
  c('startSequence', number),
  c('startTime', date),
  // The backend takes these three as ISO-8601 durations.
  c('ackWait', duration),
  c('maxExpires', duration),
  c('inactiveThreshold', duration),
  c('maxDeliver', number),
  c('maxAckPending', number),
  c('maxPullWaiting', number),
  c('bitsPerSecond', number),
  c('maxBatch', number),
  c('numReplicas', number),
  c('memStorage', bool),
  c('headersOnly', bool),
];

// ---- the editor's values -----------------------------------------------------

/** The editor's keys with their input values, in the order they were added. */
export type Entries = readonly { key: string; value: FormValue }[];

/** The keys of `config` the table knows, as the editor starts with them. */
export function entriesOf<T>(fields: readonly Field<T>[], config: Partial<T> | undefined): Entries {
  if (!config) return [];
  return fields.flatMap((f) => {
    const v = f.read(config);
    return v === undefined ? [] : [{ key: f.key, value: v }];
  });
}

/** The keys not yet in the editor, in the table's order: a key is offered once. */
export function offeredKeys<T>(fields: readonly Field<T>[], entries: Entries): readonly Field<T>[] {
  const present = new Set(entries.map((e) => e.key));
  return fields.filter((f) => !present.has(f.key));
}

/** The entries with `key` added (its empty input) at the end; unchanged when it is there already or unknown. */
export function withKey<T>(fields: readonly Field<T>[], entries: Entries, key: string): Entries {
  const f = fields.find((x) => x.key === key);
  if (!f || entries.some((e) => e.key === key)) return entries;
  return [...entries, { key, value: f.empty() }];
}

export function problemsOf<T>(fields: readonly Field<T>[], entries: Entries): Problems {
  const out: Problems = {};
  for (const e of entries) fields.find((f) => f.key === e.key)?.check(e.value, e.key, out);
  return out;
}

/**
 * The record the editor stands for: `base` (the entity's current record)
 * without the table's keys, and each entry's value over it.
 */
export function configOf<T>(fields: readonly Field<T>[], entries: Entries, base: Partial<T> = {}): Partial<T> {
  const out: Partial<T> = { ...base };
  for (const f of fields) f.clear(out);
  for (const e of entries) fields.find((f) => f.key === e.key)?.put(out, e.value);
  return out;
}

/** The value at `path` (field names and list positions) below `value` replaced by `next`. */
export function setAt(value: FormValue, path: readonly (string | number)[], next: FormValue): FormValue {
  if (path.length === 0) return next;
  const [head, ...rest] = path;
  if (typeof head === 'number') {
    const items = [...asList(value)];
    items[head] = setAt(items[head] ?? '', rest, next);
    return items;
  }
  const o = asObject(value);
  return { ...o, [head]: setAt(o[head] ?? '', rest, next) };
}
