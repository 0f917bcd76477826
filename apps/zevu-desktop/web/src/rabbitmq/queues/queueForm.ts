// The "Создание очереди" form: the flags each queue type starts with, the
// optional x-arguments each type offers, and the request made of a filled
// form (only the values given, the extra rows as properties).
import type { Model } from '../../api/models';

export type QueueType = Model<'RabbitQueueType'>;
export const QUEUE_TYPES: readonly QueueType[] = ['CLASSIC', 'QUORUM', 'STREAM'];
export const TYPE_LABELS: Record<QueueType, string> = { CLASSIC: 'Classic', QUORUM: 'Quorum', STREAM: 'Stream' };

export interface Flags {
  exclusive: boolean;
  durable: boolean;
  autoDelete: boolean;
}

/**
 * The flags a type's choice sets. A stream starts without auto-delete: the
 * broker refuses to declare an auto-delete stream, so that preset would make
 * every stream made with the defaults fail.
 */
export const PRESETS: Record<QueueType, Flags> = {
  CLASSIC: { exclusive: true, durable: false, autoDelete: true },
  STREAM: { exclusive: false, durable: true, autoDelete: false },
  QUORUM: { exclusive: false, durable: true, autoDelete: false },
};

/** Exclusive and Durable exclude each other: each is locked while the other is on. */
export const lockedFlags = (f: Flags) => ({ exclusive: f.durable, durable: f.exclusive });

type Request = Model<'RabbitCreateQueueRequest'>;
/** The request's optional x-fields whose values are of type T. */
type XName<T> = { [K in keyof Request]-?: K extends `x${string}` ? (NonNullable<Request[K]> extends T ? K : never) : never }[keyof Request];

export type XKind = XField['kind'];
export type XField = { label: string } & (
  | { kind: 'number'; name: XName<number> }
  | { kind: 'text'; name: XName<string> }
  | { kind: 'select'; name: XName<string>; options: readonly string[] }
  /** `initial`: the check box's first state */
  | { kind: 'check'; name: XName<boolean>; initial: boolean }
);

const ttl: XField = { name: 'xMessageTtl', label: 'Message ttl', kind: 'number' };
const expires: XField = { name: 'xExpires', label: 'Expires', kind: 'number' };
const maxLength: XField = { name: 'xMaxLength', label: 'Max length', kind: 'number' };
const maxBytes: XField = { name: 'xMaxLengthBytes', label: 'Max length bytes', kind: 'number' };
const overflow: XField = { name: 'xOverflow', label: 'Overflow', kind: 'select', options: ['drop-head', 'reject-publish', 'reject-publish-dlx'] };
const dlx: XField = { name: 'xDeadLetterExchange', label: 'Dead letter exchange', kind: 'text' };
const dlrk: XField = { name: 'xDeadLetterRoutingKey', label: 'Dead letter routing key', kind: 'text' };
const single: XField = { name: 'xSingleActiveConsumer', label: 'Single active consumer', kind: 'check', initial: true };

/** The optional fields of each type, in the order shown. */
export const X_FIELDS: Record<QueueType, readonly XField[]> = {
  CLASSIC: [ttl, expires, maxLength, maxBytes, overflow, dlx, dlrk, { name: 'xMaxPriority', label: 'Max priority', kind: 'number' }, single],
  QUORUM: [
    { name: 'xQuorumInitialGroupSize', label: 'Quorum initial group size', kind: 'number' },
    { name: 'xQueueLeaderLocator', label: 'Queue leader locator', kind: 'select', options: ['balanced', 'client-local', 'random'] },
    { name: 'xDeliveryLimit', label: 'Delivery limit', kind: 'number' },
    maxLength, maxBytes, ttl, expires, dlrk, dlx, overflow, single,
  ],
  STREAM: [
    { name: 'xMaxAge', label: 'Max age', kind: 'text' },
    maxBytes,
    { name: 'xStreamMaxSegmentSizeBytes', label: 'Stream max segment size bytes', kind: 'number' },
    { name: 'xStreamFilterSizeBytes', label: 'Stream filter size bytes', kind: 'number' },
    { name: 'xInitialClusterSize', label: 'Initial cluster size', kind: 'number' },
  ],
};

export interface ExtraRow {
  key: string;
  value: string;
}

export interface QueueForm extends Flags {
  name: string;
  type: QueueType;
  /** the optional fields by request name, as typed (check boxes as booleans) */
  x: Record<string, string | boolean | undefined>;
  extra: ExtraRow[];
}

export const emptyQueueForm = (type: QueueType = 'CLASSIC'): QueueForm => ({ name: '', type, ...PRESETS[type], x: initialX(type), extra: [] });

/** A type's optional fields start untouched: a check box shows its first state and is sent only once the user sets it. */
export function initialX(_type: QueueType): QueueForm['x'] {
  return {};
}

/** What a check box shows. */
export const checkShown = (f: QueueForm, field: XField) => (typeof f.x[field.name] === 'boolean' ? f.x[field.name] === true : field.kind === 'check' && field.initial);

/** A type's choice: its flags and optional fields, the name and extra rows kept. */
export const withType = (f: QueueForm, type: QueueType): QueueForm => ({ ...f, type, ...PRESETS[type], x: initialX(type) });

/** The broker's numeric arguments are whole numbers. */
export const isNumberText = (v: string) => /^-?\d+$/.test(v.trim());

/** What keeps "Применить" off: a missing name, a half-filled extra row, a number field that holds no number. */
export function formProblems(f: QueueForm): string[] {
  const out: string[] = [];
  if (!f.name.trim()) out.push('name');
  f.extra.forEach((r, i) => {
    if (!r.key.trim() || !r.value.trim()) out.push(`extra.${i}`);
  });
  for (const field of X_FIELDS[f.type]) {
    const v = f.x[field.name];
    if (field.kind === 'number' && typeof v === 'string' && v.trim() !== '' && !isNumberText(v)) out.push(field.name);
  }
  return out;
}

/**
 * An extra row's value as the broker takes it: a whole number as a number,
 * "true" and "false" as booleans, anything else as the text typed (so that a
 * row "x-max-length" = "10" means what the field of that name means).
 */
export function extraValue(text: string): string | number | boolean {
  const v = text.trim();
  if (/^-?\d+$/.test(v) && Number.isSafeInteger(Number(v))) return Number(v);
  if (v === 'true' || v === 'false') return v === 'true';
  return text;
}

/** The request of a form: type and flags always, each optional field that is filled, the extra rows as properties (none: left out). */
export function queueRequest(f: QueueForm): Request {
  const body: Request = {
    type: f.type,
    exclusive: f.exclusive,
    durable: f.durable,
    autoDelete: f.autoDelete,
  };
  for (const field of X_FIELDS[f.type]) {
    const v = f.x[field.name];
    if (field.kind === 'check') {
      if (typeof v === 'boolean') body[field.name] = v;
    } else if (typeof v === 'string' && v.trim() !== '') {
      if (field.kind === 'number') body[field.name] = Number(v);
      else body[field.name] = v.trim();
    }
  }
  if (f.extra.length) {
    const props: Record<string, Record<string, unknown>> = {};
    for (const r of f.extra) props[r.key.trim()] = { value: extraValue(r.value) };
    body.properties = props;
  }
  return body;
}
