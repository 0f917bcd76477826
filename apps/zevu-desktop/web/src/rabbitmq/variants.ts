// RabbitMQ's variants of the send form and of its templates: a message to a
// queue (by its name as the routing key) or to an exchange.
import { getAllRabbitExchanges, getAllRabbitQueues, sendRabbitMessage, type SendRabbitMessageParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { textOf } from '../i18n';
import { rabbitmqTexts } from './texts';
import { defineVariant, objectText, parseObject, type DeliveryMode, type MessageForm, type PayloadEncoding, type VariantSpec } from '../templates/variants';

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

const DELIVERY: readonly DeliveryMode[] = ['NON_PERSISTENT', 'PERSISTENT'];
const ENCODING: readonly PayloadEncoding[] = ['STRING', 'BASE64'];
const deliveryOf = (v: unknown): DeliveryMode => DELIVERY.find((d) => d === v) ?? 'NON_PERSISTENT';
const encodingOf = (v: unknown): PayloadEncoding => ENCODING.find((d) => d === v) ?? 'STRING';

const PAGE = { page: 1, perPage: 50 };
const named = (names: (string | undefined)[]) => names.flatMap((name) => (name ? [{ name, label: name }] : []));

const body = (form: MessageForm, headers: Record<string, string>, repeat: object): Model<'RabbitMessage'> => {
  const props = parseObject(form.properties);
  return { type: 'RABBITMQ', payload: form.payload, headers, properties: rabbitProperties(props.ok ? props.value : {}), payloadEncoding: form.payloadEncoding, ...repeat };
};

const common = {
  brokerType: 'RABBITMQ',
  sent: () => textOf(rabbitmqTexts)('sent'),
  editors: ['payload', 'properties', 'headers'],
  objects: ['headers', 'properties'],
  fromTemplate: (t, f) => {
    const r: Model<'RabbitMessageTemplate'> = t;
    return { ...f, payload: r.payload ?? '', headers: objectText(r.headers), properties: objectText(r.properties), deliveryMode: deliveryOf(r.deliveryMode), payloadEncoding: encodingOf(r.payloadEncoding) };
  },
  toTemplate: (form, headers, paramsV1) => {
    const props = parseObject(form.properties);
    return {
      type: 'RABBITMQ',
      payload: form.payload,
      headers,
      properties: props.ok ? props.value : undefined,
      deliveryMode: form.deliveryMode,
      payloadEncoding: form.payloadEncoding,
      paramsV1,
    };
  },
  call: sendRabbitMessage,
} satisfies Partial<VariantSpec<SendRabbitMessageParams>>;

export const rabbitQueue = defineVariant<SendRabbitMessageParams>({
  ...common,
  id: 'rabbitmq-queue',
  fields: ['deliveryMode', 'payloadEncoding'],
  request: (target, form, headers, repeat) => ({
    brokerName: target.broker,
    publishType: 'ROUTING_KEY',
    routingKey: target.name,
    rabbitMessage: { ...body(form, headers, repeat), deliveryMode: form.deliveryMode },
  }),
  copyTargets: async (broker, search) => named(((await getAllRabbitQueues({ brokerName: broker, search, ...PAGE })).queues ?? []).map((q) => q.name)),
});

export const rabbitExchange = defineVariant<SendRabbitMessageParams>({
  ...common,
  id: 'rabbitmq-exchange',
  fields: ['routingKey', 'payloadEncoding'],
  tracked: ['routingKey'],
  request: (target, form, headers, repeat) => {
    // The backend's EXCHANGE publishing leaves the routing key out (a
    // direct or topic exchange would route nothing); with a key, the
    // message goes to the exchange with that key.
    const key = form.routingKey.trim();
    return { brokerName: target.broker, publishType: key ? 'ALL' : 'EXCHANGE', exchangeName: target.name, routingKey: key || undefined, rabbitMessage: body(form, headers, repeat) };
  },
  copyTargets: async (broker, search) => named(((await getAllRabbitExchanges({ brokerName: broker, search, ...PAGE })).exchanges ?? []).map((e) => e.name)),
});
