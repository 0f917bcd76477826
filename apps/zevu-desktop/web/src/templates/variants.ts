// The variants of the send form and of a template: which broker family each
// belongs to, which fields it edits, how a form becomes the family's message
// or template skeleton and back, and the calls it makes. Each family's
// folder defines its own (`defineVariant`) and names them in its manifest
// (`family.variants`); what is the same for all of them is here.
import type { Model } from '../api/models';
import type { Param } from '../params';

/** A variant's name ("kafka-topic"), unique over the listed families. */
export type VariantId = string;

export type BrokerType = Model<'BrokerType'>;
export type DeliveryMode = Model<'DeliveryMode'>;
export type PayloadEncoding = Model<'PayloadEncoding'>;
export type Serde = Model<'Serde'>;

/** Where a message goes and where its templates are kept. */
export interface SendTarget {
  variant: VariantId;
  /** the broker's (cluster's) name */
  broker: string;
  /** the topic, queue, exchange, stream (NATS) or consumer group (Redis) */
  name: string;
  /** the Artemis address of the queue, the Redis stream of the group */
  parent?: string;
}

/** The fields a user edits, every variant's in one record; a variant reads its own. */
export interface MessageForm {
  key: string;
  content: string;
  payload: string;
  body: string;
  /** JSON object text */
  headers: string;
  /** JSON object text (RabbitMQ) */
  properties: string;
  partition?: number;
  keySerde?: string;
  valueSerde?: string;
  deliveryMode: DeliveryMode;
  payloadEncoding: PayloadEncoding;
  routingKey: string;
  subject: string;
  createMessageId: boolean;
  durable: boolean;
  /** how many times the message is sent */
  iteration: number;
  /** the pause between two sends, ISO-8601 ("PT1S"); empty: none */
  interval: string;
}

/** A field a code editor edits. */
export type EditorField = 'key' | 'content' | 'payload' | 'body' | 'headers' | 'properties';
/** A field of the form's header (selects, inputs, check boxes). */
export type HeaderField = 'partition' | 'keySerde' | 'valueSerde' | 'deliveryMode' | 'payloadEncoding' | 'routingKey' | 'subject' | 'createMessageId' | 'durable';

/** What a variant's form needs of the broker before it can be filled. */
export interface FormData {
  /** Kafka: the serialisers offered for sending */
  serdes?: { key: SerdeDescription[]; value: SerdeDescription[] };
  /** Kafka: the topic's partitions */
  partitions?: number[];
  /** NATS: the stream's subjects */
  subjects?: string[];
}

export type SerdeDescription = Model<'SerdeDescription'>;

/** A place a template can be copied to. */
export interface CopyTarget {
  name: string;
  parent?: string;
  label: string;
}

/** What every send carries beside the family's message: the merged parameters, the repeat count and the pause. */
export interface Repeat {
  params: Param[];
  iteration: number;
  interval?: string;
}

export interface VariantSpec<R> {
  id: VariantId;
  brokerType: BrokerType;
  /** the toast of a sent message, in the current language */
  sent: () => string;
  /** the code editors, top to bottom */
  editors: readonly EditorField[];
  /** the header fields, in order */
  fields: readonly HeaderField[];
  /** editors whose text must be a JSON object */
  objects: readonly ('headers' | 'properties')[];
  /** header fields the parameter tracker follows beside the editors */
  tracked?: readonly HeaderField[];
  /** the form a stored template fills, over the empty form (its objects as tab-indented text) */
  fromTemplate: (t: MessageTemplate, empty: MessageForm) => MessageForm;
  /** the template skeleton of a form; `headers` are the parsed headers (undefined when they do not parse) */
  toTemplate: (form: MessageForm, headers: Record<string, string> | undefined, paramsV1: Param[]) => MessageTemplate;
  /** the backend request of a checked form (its objects parse; `headers` parsed); `now` is the time an entry carries */
  request: (target: SendTarget, form: MessageForm, headers: Record<string, string>, repeat: Repeat, now: number) => R;
  /** makes the request */
  call: (request: R) => Promise<unknown>;
  /** what the form needs of the broker first; none for most variants */
  formData?: (target: SendTarget) => Promise<FormData>;
  /** the topics, queues, exchanges, streams or groups of a broker a template can be copied to */
  copyTargets: (broker: string, search: string | undefined) => Promise<CopyTarget[]>;
  /** the form a send starts from, over the empty one (Kafka: samples of the preferred serialisers, the first partition) */
  start?: (empty: MessageForm, data: FormData | undefined) => MessageForm;
  /** the rules the family's own fields break (NATS: a subject the stream takes) */
  fieldRules?: (form: MessageForm, data: FormData | undefined) => Partial<Record<keyof MessageForm, FieldRule>>;
  /** problems that stop a send or a save beside the objects' (Kafka: the serialisers' schemas) */
  checks?: (form: MessageForm, data: FormData | undefined) => string[];
  /** a failed send says that the family's message could not be sent, with the cause (Kafka) */
  explainsSendFailure?: boolean;
  /** the drawer may be pinned open across sends (Artemis) */
  pinnable?: boolean;
}

/** A rule a field of the form breaks (its text: templates:rules.*). */
export type FieldRule = 'iterationPositive' | 'iterationMax' | 'intervalFormat' | 'intervalCalendar' | 'subjectRequired' | 'subjectWildcard' | 'subjectOutside';

export interface Variant extends Omit<VariantSpec<unknown>, 'request' | 'call'> {
  /** the request of a checked form, as the family builds it (for its checks) */
  request: (target: SendTarget, form: MessageForm, params: readonly Param[], now?: number) => unknown;
  /** one send of a checked form */
  send: (target: SendTarget, form: MessageForm, params: readonly Param[], now?: number) => Promise<unknown>;
}

/** A family's variant, its request and its call kept together. */
export function defineVariant<R>(spec: VariantSpec<R>): Variant {
  const request = (target: SendTarget, form: MessageForm, params: readonly Param[], now: number = Date.now()): R => {
    const headers = parseObject(form.headers);
    const repeat: Repeat = { params: [...params], iteration: form.iteration, interval: form.interval.trim() || undefined };
    return spec.request(target, form, headers.ok ? headers.value : {}, repeat, now);
  };
  return { ...spec, request, send: (target, form, params, now) => spec.call(request(target, form, params, now)) };
}

/** The editor fields of a variant and the fields it follows, for the parameter tracker. */
export const trackedEditorFields = (v: Variant): string[] => [...v.editors, ...(v.tracked ?? [])];

/** A form with nothing typed: empty texts, objects "{}", one send, no pause, the family's defaults. */
export function emptyForm(): MessageForm {
  return {
    key: '',
    content: '',
    payload: '',
    body: '',
    headers: '{}',
    properties: '{}',
    partition: undefined,
    keySerde: undefined,
    valueSerde: undefined,
    deliveryMode: 'NON_PERSISTENT',
    payloadEncoding: 'STRING',
    routingKey: '',
    subject: '',
    createMessageId: false,
    durable: false,
    iteration: 1,
    interval: '',
  };
}

// ---- objects as text --------------------------------------------------------

/** An object as the editors show it: tab-indented JSON; "{}" for none or an empty one. */
export function objectText(v: Readonly<Record<string, string>> | undefined | null): string {
  if (!v || Object.keys(v).length === 0) return '{}';
  return JSON.stringify(v, null, '\t');
}

export type ObjectParse = { ok: true; value: Record<string, string> } | { ok: false };

/**
 * The text of a headers or properties editor as the map the backend takes:
 * a JSON object (blank text counts as "{}"); string members as they are,
 * other members as their JSON text. Anything but an object (an array,
 * a number, null, unreadable text) is refused.
 */
export function parseObject(text: string): ObjectParse {
  if (text.trim() === '') return { ok: true, value: {} };
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return { ok: false };
  }
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return { ok: false };
  const out: Record<string, string> = {};
  for (const [k, m] of Object.entries(v)) out[k] = typeof m === 'string' ? m : JSON.stringify(m);
  return { ok: true, value: out };
}

// ---- template skeleton ----------------------------------------------------------

export type MessageTemplate = Model<'MessageTemplate'>;

/**
 * The form a stored template fills: its fields over the empty form, its
 * objects as tab-indented text. Members the variant does not edit stay
 * empty.
 */
export function formFromTemplate(v: Variant, t: MessageTemplate | undefined): MessageForm {
  const f = emptyForm();
  return t ? v.fromTemplate(t, f) : f;
}

/**
 * The family's skeleton of a form, as AddTemplate and UpdateTemplate take
 * it: its objects parsed when they parse (left out when they do not), the
 * parameters as `paramsV1`.
 */
export function templateFromForm(v: Variant, form: MessageForm, paramsV1: readonly Param[]): MessageTemplate {
  const headers = parseObject(form.headers);
  return v.toTemplate(form, headers.ok ? headers.value : undefined, [...paramsV1]);
}

// ---- the checks before a send or a save ---------------------------------------

export type FormProblem = 'Wrong header format' | 'Wrong properties format';

/** The objects of a form that do not parse, in the order the form shows them. */
export function objectProblems(v: Variant, form: MessageForm): FormProblem[] {
  const out: FormProblem[] = [];
  if (v.objects.includes('headers') && !parseObject(form.headers).ok) out.push('Wrong header format');
  if (v.objects.includes('properties') && !parseObject(form.properties).ok) out.push('Wrong properties format');
  return out;
}

/**
 * The parameters a send carries: the message's own, then each global
 * parameter whose key the message does not use.
 */
export function mergedParams(message: readonly Param[], globals: readonly Param[]): Param[] {
  const own = new Set(message.map((p) => (p.key ?? '').trim()));
  return [...message, ...globals.filter((g) => !own.has((g.key ?? '').trim()))];
}
