// The six variants of the send form and of a template: which broker family
// each belongs to, which fields it edits, how a form becomes the family's
// message or template skeleton and back. Pure: no calls, no components.
import type { Model } from '../api/models';
import type { Param } from '../params';

export type VariantId = 'kafka-topic' | 'rabbitmq-queue' | 'rabbitmq-exchange' | 'nats-stream' | 'redis-group' | 'artemis-queue';

export const VARIANT_IDS: readonly VariantId[] = ['kafka-topic', 'rabbitmq-queue', 'rabbitmq-exchange', 'nats-stream', 'redis-group', 'artemis-queue'];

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

/** The broker families that send messages. */
export type SendFamily = Extract<BrokerType, 'KAFKA' | 'RABBITMQ' | 'ARTEMIS' | 'REDIS' | 'NATS'>;

export interface Variant {
  id: VariantId;
  brokerType: SendFamily;
  /** the code editors, top to bottom */
  editors: readonly EditorField[];
  /** the header fields, in order */
  fields: readonly HeaderField[];
  /** editors whose text must be a JSON object */
  objects: readonly ('headers' | 'properties')[];
}

export const VARIANTS: Readonly<Record<VariantId, Variant>> = {
  'kafka-topic': { id: 'kafka-topic', brokerType: 'KAFKA', editors: ['key', 'content', 'headers'], fields: ['partition', 'keySerde', 'valueSerde'], objects: ['headers'] },
  'rabbitmq-queue': {
    id: 'rabbitmq-queue',
    brokerType: 'RABBITMQ',
    editors: ['payload', 'properties', 'headers'],
    fields: ['deliveryMode', 'payloadEncoding'],
    objects: ['headers', 'properties'],
  },
  'rabbitmq-exchange': {
    id: 'rabbitmq-exchange',
    brokerType: 'RABBITMQ',
    editors: ['payload', 'properties', 'headers'],
    fields: ['routingKey', 'payloadEncoding'],
    objects: ['headers', 'properties'],
  },
  'nats-stream': { id: 'nats-stream', brokerType: 'NATS', editors: ['payload', 'headers'], fields: ['subject'], objects: ['headers'] },
  'redis-group': { id: 'redis-group', brokerType: 'REDIS', editors: ['payload', 'headers'], fields: [], objects: ['headers'] },
  'artemis-queue': { id: 'artemis-queue', brokerType: 'ARTEMIS', editors: ['body', 'headers'], fields: ['createMessageId', 'durable'], objects: ['headers'] },
};

export const variantOf = (id: VariantId): Variant => VARIANTS[id];

/** The editor fields of every variant, for the parameter tracker. */
export const trackedEditorFields = (id: VariantId): string[] => [...VARIANTS[id].editors, ...(id === 'rabbitmq-exchange' ? ['routingKey'] : [])];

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

type KafkaTemplate = Model<'KafkaMessageTemplate'>;
type RabbitTemplate = Model<'RabbitMessageTemplate'>;
type NatsTemplate = Model<'NatsMessageTemplate'>;
type RedisTemplate = Model<'RedisMessageTemplate'>;
type ArtemisTemplate = Model<'ArtemisMessageTemplate'>;
export type MessageTemplate = Model<'MessageTemplate'>;

const SERDES: readonly Serde[] = ['Base64', 'Float64', 'Int32', 'Int64', 'SchemaRegistry', 'String', 'UInt32', 'UInt64', 'UUIDBinary'];
/** A serialiser's name as a template keeps it; a name the template cannot hold is dropped. */
export function templateSerde(name: string | undefined): Serde | undefined {
  return SERDES.find((s) => s === name);
}

const DELIVERY: readonly DeliveryMode[] = ['NON_PERSISTENT', 'PERSISTENT'];
const ENCODING: readonly PayloadEncoding[] = ['STRING', 'BASE64'];
const deliveryOf = (v: unknown): DeliveryMode => DELIVERY.find((d) => d === v) ?? 'NON_PERSISTENT';
const encodingOf = (v: unknown): PayloadEncoding => ENCODING.find((d) => d === v) ?? 'STRING';

/**
 * The form a stored template fills: its fields over the empty form, its
 * objects as tab-indented text. Members the variant does not edit stay
 * empty.
 */
export function formFromTemplate(id: VariantId, t: MessageTemplate | undefined): MessageForm {
  const f = emptyForm();
  if (!t) return f;
  switch (VARIANTS[id].brokerType) {
    case 'KAFKA': {
      const k: KafkaTemplate = t;
      return { ...f, key: k.key ?? '', content: k.content ?? '', headers: objectText(k.headers), keySerde: k.keySerde, valueSerde: k.valueSerde, partition: k.partition };
    }
    case 'RABBITMQ': {
      const r: RabbitTemplate = t;
      return {
        ...f,
        payload: r.payload ?? '',
        headers: objectText(r.headers),
        properties: objectText(r.properties),
        deliveryMode: deliveryOf(r.deliveryMode),
        payloadEncoding: encodingOf(r.payloadEncoding),
      };
    }
    case 'NATS': {
      const n: NatsTemplate = t;
      return { ...f, payload: n.payload ?? '', headers: objectText(n.headers), subject: n.subject ?? '' };
    }
    case 'REDIS': {
      const r: RedisTemplate = t;
      return { ...f, payload: r.payload ?? '', headers: objectText(r.headers) };
    }
    case 'ARTEMIS': {
      const a: ArtemisTemplate = t;
      return { ...f, body: a.body ?? '', headers: objectText(a.headers), durable: a.durable === true, createMessageId: a.createMessageId === true };
    }
    default:
      return f;
  }
}

/**
 * The family's skeleton of a form, as AddTemplate and UpdateTemplate take
 * it: its objects parsed when they parse (left out when they do not), the
 * parameters as `paramsV1`.
 */
export function templateFromForm(id: VariantId, form: MessageForm, paramsV1: readonly Param[]): MessageTemplate {
  const headers = parseObject(form.headers);
  const h = headers.ok ? headers.value : undefined;
  const params = [...paramsV1];
  switch (VARIANTS[id].brokerType) {
    case 'KAFKA': {
      const k: KafkaTemplate = {
        type: 'KAFKA',
        key: form.key,
        content: form.content,
        headers: h,
        keySerde: templateSerde(form.keySerde),
        valueSerde: templateSerde(form.valueSerde),
        partition: form.partition,
        paramsV1: params,
      };
      return k;
    }
    case 'RABBITMQ': {
      const props = parseObject(form.properties);
      const r: RabbitTemplate = {
        type: 'RABBITMQ',
        payload: form.payload,
        headers: h,
        properties: props.ok ? props.value : undefined,
        deliveryMode: form.deliveryMode,
        payloadEncoding: form.payloadEncoding,
        paramsV1: params,
      };
      return r;
    }
    case 'NATS': {
      const n: NatsTemplate = { type: 'NATS', payload: form.payload, headers: h, subject: form.subject || undefined, paramsV1: params };
      return n;
    }
    case 'REDIS': {
      const r: RedisTemplate = { type: 'REDIS', payload: form.payload, headers: h, paramsV1: params };
      return r;
    }
    default: {
      const a: ArtemisTemplate = { type: 'ARTEMIS', body: form.body, headers: h, durable: form.durable, createMessageId: form.createMessageId, paramsV1: params };
      return a;
    }
  }
}

// ---- the checks before a send or a save ---------------------------------------

export type FormProblem = 'Wrong header format' | 'Wrong properties format';

/** The objects of a form that do not parse, in the order the form shows them. */
export function objectProblems(id: VariantId, form: MessageForm): FormProblem[] {
  const out: FormProblem[] = [];
  const v = VARIANTS[id];
  if (v.objects.includes('headers') && !parseObject(form.headers).ok) out.push('Wrong header format');
  if (v.objects.includes('properties') && !parseObject(form.properties).ok) out.push('Wrong properties format');
  return out;
}

// ---- the send -------------------------------------------------------------------

/**
 * RabbitMQ's property names as the backend reads them. The form's help
 * lists the protocol's names ("content_type"); the backend takes the
 * camel-case form ("contentType") and would drop the others without a
 * word, so a send renames them. Keys the backend does not read at all
 * ("timestamp", "cluster_id") stay as they are.
 */
const RABBIT_PROPERTY_NAMES: Readonly<Record<string, string>> = {
  content_type: 'contentType',
  content_encoding: 'contentEncoding',
  correlation_id: 'correlationId',
  reply_to: 'replyTo',
  message_id: 'messageId',
  user_id: 'userId',
  app_id: 'appId',
  delivery_mode: 'deliveryMode',
};

export function rabbitProperties(props: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(props)) {
    const name = RABBIT_PROPERTY_NAMES[k] ?? k;
    // A key given in both forms: the backend's own spelling wins.
    if (name !== k && Object.prototype.hasOwnProperty.call(props, name)) continue;
    out[name] = v;
  }
  return out;
}

export type KafkaMessage = Model<'KafkaMessage'>;
export type RabbitMessage = Model<'RabbitMessage'>;
export type NatsMessage = Model<'NatsSendMessage'>;
export type RedisMessage = Model<'RedisMessage'>;
export type ArtemisMessage = Model<'ArtemisMessage'>;

/** What one send asks of the backend: the operation's path and query, and its body. */
export type SendRequest =
  | { op: 'kafka'; clusterName: string; topicName: string; body: KafkaMessage }
  | { op: 'rabbitmq'; brokerName: string; publishType: Model<'PublishMessageType'>; routingKey?: string; exchangeName?: string; body: RabbitMessage }
  | { op: 'nats'; brokerName: string; streamName: string; subjectName: string; body: NatsMessage }
  | { op: 'redis'; brokerName: string; streamName: string; groupName: string; body: RedisMessage }
  | { op: 'artemis'; brokerName: string; addressName: string; queueName: string; body: ArtemisMessage };

/**
 * The request of a checked form (its objects parse): the family's message
 * with the merged parameters, the repeat count and the pause. `now` is the
 * time a Redis entry carries.
 */
export function sendRequest(target: SendTarget, form: MessageForm, params: readonly Param[], now: number = Date.now()): SendRequest {
  const headers = parseObject(form.headers);
  const h = headers.ok ? headers.value : {};
  const repeat = { params: [...params], iteration: form.iteration, interval: form.interval.trim() || undefined };
  switch (target.variant) {
    case 'kafka-topic':
      return {
        op: 'kafka',
        clusterName: target.broker,
        topicName: target.name,
        body: { type: 'KAFKA', key: form.key, content: form.content, headers: h, partition: form.partition ?? 0, keySerde: form.keySerde, valueSerde: form.valueSerde, ...repeat },
      };
    case 'rabbitmq-queue':
    case 'rabbitmq-exchange': {
      const props = parseObject(form.properties);
      const body: RabbitMessage = {
        type: 'RABBITMQ',
        payload: form.payload,
        headers: h,
        properties: rabbitProperties(props.ok ? props.value : {}),
        payloadEncoding: form.payloadEncoding,
        ...repeat,
      };
      if (target.variant === 'rabbitmq-queue') {
        return { op: 'rabbitmq', brokerName: target.broker, publishType: 'ROUTING_KEY', routingKey: target.name, body: { ...body, deliveryMode: form.deliveryMode } };
      }
      // The backend's EXCHANGE publishing leaves the routing key out (a
      // direct or topic exchange would route nothing); with a key, the
      // message goes to the exchange with that key.
      const key = form.routingKey.trim();
      return { op: 'rabbitmq', brokerName: target.broker, publishType: key ? 'ALL' : 'EXCHANGE', exchangeName: target.name, routingKey: key || undefined, body };
    }
    case 'nats-stream':
      return { op: 'nats', brokerName: target.broker, streamName: target.name, subjectName: form.subject, body: { type: 'NATS', payload: form.payload, headers: h, ...repeat } };
    case 'redis-group':
      return {
        op: 'redis',
        brokerName: target.broker,
        streamName: target.parent ?? '',
        groupName: target.name,
        body: { type: 'REDIS', payload: form.payload, headers: h, timestamp: now, ...repeat },
      };
    case 'artemis-queue':
      return {
        op: 'artemis',
        brokerName: target.broker,
        addressName: target.parent ?? '',
        queueName: target.name,
        body: { type: 'ARTEMIS', body: form.body, headers: h, createMessageId: form.createMessageId, durable: form.durable, ...repeat },
      };
  }
}

/**
 * The parameters a send carries: the message's own, then each global
 * parameter whose key the message does not use.
 */
export function mergedParams(message: readonly Param[], globals: readonly Param[]): Param[] {
  const own = new Set(message.map((p) => (p.key ?? '').trim()));
  return [...message, ...globals.filter((g) => !own.has((g.key ?? '').trim()))];
}
