import { describe, expect, it } from 'vitest';
import type { Model } from '../api/models';
import type { Param } from '../params';
import {
  answerObject,
  applySendMessageAnswer,
  deliveryOf,
  encodingOf,
  flagOf,
  parseSendMessageAnswer,
  sendMessageChatAdapter,
  sendMessageSessionKey,
  sendMessageSystemPrompt,
  type AssistantContext,
  type SendMessageAnswer,
} from './assistant';
import { avroToJsonSchema, isAvro, jsonSchemaText, preferredSerde, sampleText, sampleValue, schemaProblems } from './kafkaSchema';
import { fromLegacyParam, templateParams } from './legacy';
import { intervalProblem, iterationProblem, MAX_ITERATIONS, needsConfirmation } from './repeat';
import { saveProblems as saveProblemsOf } from './TemplateEditor';
import { defaultListShare } from './TemplatesTab';
import { fieldProblems as fieldProblemsOf } from './useMessageForm';
import { defaultForm as defaultFormOf } from './SendDrawer';
import { AREAS } from '../areas';
import { indexAreas } from '../frame/areaIndex';
import {
  emptyForm,
  formFromTemplate as fromTemplateOf,
  mergedParams,
  objectProblems as objectProblemsOf,
  objectText,
  parseObject,
  templateFromForm as toTemplateOf,
  type FormData,
  type MessageForm,
  type SendTarget,
  type VariantId,
} from './variants';

// The variants the listed families give, found by name as the pages name them.
const listed = indexAreas(AREAS).variants;
const variantOf = (id: VariantId) => listed.of(id)!;
const VARIANT_IDS = listed.list.map((v) => v.id);
const formFromTemplate = (id: VariantId, t: Parameters<typeof fromTemplateOf>[1]) => fromTemplateOf(variantOf(id), t);
const templateFromForm = (id: VariantId, f: MessageForm, p: readonly Param[]) => toTemplateOf(variantOf(id), f, p);
const objectProblems = (id: VariantId, f: MessageForm) => objectProblemsOf(variantOf(id), f);
const sendRequest = (t: SendTarget, f: MessageForm, p: readonly Param[], now?: number) => variantOf(t.variant).request(t, f, p, now) as Record<string, unknown>;
const defaultForm = (t: SendTarget, data: FormData | undefined) => defaultFormOf(variantOf(t.variant), data);
const fieldProblems = (id: VariantId, f: MessageForm, data: FormData | undefined, repeat: boolean) => fieldProblemsOf(variantOf(id), f, data, repeat);
const saveProblems = (t: SendTarget, f: MessageForm, name: string, serdes: Parameters<typeof schemaProblems>[1]) => saveProblemsOf(variantOf(t.variant), f, name, { serdes: serdes && { key: serdes.key ? [...serdes.key] : [], value: serdes.value ? [...serdes.value] : [] } });

const str = (key: string, value: string): Param => {
  const v: { type: 'STRING'; value: string } = { type: 'STRING', value };
  return { key, value: v };
};

describe('old template parameters read as paramsV1', () => {
  it.each([
    [{ key: 'a', type: 'STRING', value: 'x' }, { key: 'a', value: { type: 'STRING', value: 'x' } }],
    [{ key: 'a', type: 'DEFAULT', value: 'fallback' }, { key: 'a', value: { type: 'DEFAULT', value: 'fallback' } }],
    [{ key: 'a', type: 'DEFAULT' }, { key: 'a', value: { type: 'DEFAULT', value: '' } }],
    [{ key: 'u', type: 'RANDOM_UUID', value: 'ignored' }, { key: 'u', value: { type: 'RANDOM_UUID' } }],
    [{ key: 'd', type: 'CURRENT_DATE', value: 'yyyy' }, { key: 'd', value: { type: 'CURRENT_DATE' } }],
    [{ key: 'x', type: 'EXCEL', value: 'file.xlsx' }, { key: 'x', value: { type: 'EXCEL' } }],
    [{ key: 'r', type: 'REST', value: '12' }, { key: 'r', value: { type: 'REST' } }],
    [{ key: 'n', value: 'text' }, { key: 'n', value: { type: 'STRING', value: 'text' } }],
    [{ key: 'n' }, { key: 'n', value: { type: 'DEFAULT', value: '' } }],
    [{ key: '  ', type: 'STRING', value: 'x' }, null],
    [{ type: 'STRING', value: 'x' }, null],
  ] as const)('%j gives %j', (legacy, out) => {
    expect(fromLegacyParam(legacy)).toEqual(out);
  });

  it('a template with paramsV1 keeps them; without, its params are converted; neither gives none', () => {
    const v1 = [str('new', '1')];
    expect(templateParams({ params: [{ key: 'old', type: 'STRING', value: '0' }], paramsV1: v1 })).toEqual(v1);
    expect(templateParams({ params: [{ key: 'old', type: 'STRING', value: '0' }], paramsV1: [] })).toEqual([str('old', '0')]);
    expect(templateParams({ params: [{ key: 'old', type: 'RANDOM_LONG' }, { key: '' }] })).toEqual([{ key: 'old', value: { type: 'RANDOM_LONG' } }]);
    expect(templateParams({})).toEqual([]);
    expect(templateParams(undefined)).toEqual([]);
  });
});

describe('headers and properties', () => {
  it.each([
    ['{}', {}],
    ['', {}],
    ['   \n', {}],
    ['{"a": "1", "b": "{{x}}"}', { a: '1', b: '{{x}}' }],
    ['{"n": 1, "t": true, "o": {"k": [1]}, "z": null}', { n: '1', t: 'true', o: '{"k":[1]}', z: 'null' }],
    ['{\n\t"tabbed": "yes"\n}', { tabbed: 'yes' }],
  ])('%j is the object %j', (text, value) => {
    expect(parseObject(text)).toEqual({ ok: true, value });
  });

  it.each(['[]', '[{"a":"1"}]', 'null', '1', '"text"', '{"a": 1', 'a=1', '{"a": {{x}}}'])('%j is refused', (text) => {
    expect(parseObject(text).ok).toBe(false);
  });

  it('the form check names headers, then properties, for the variants that have them', () => {
    const f = { ...emptyForm(), headers: '[]', properties: 'oops' };
    expect(objectProblems('rabbitmq-queue', f)).toEqual(['Wrong header format', 'Wrong properties format']);
    expect(objectProblems('rabbitmq-exchange', { ...f, headers: '{}' })).toEqual(['Wrong properties format']);
    expect(objectProblems('kafka-topic', f)).toEqual(['Wrong header format']);
    expect(objectProblems('redis-group', { ...f, headers: '{}' })).toEqual([]);
  });

  it('objects are shown as tab-indented JSON, none as "{}"', () => {
    expect(objectText(undefined)).toBe('{}');
    expect(objectText({})).toBe('{}');
    expect(objectText({ a: '1', b: '2' })).toBe('{\n\t"a": "1",\n\t"b": "2"\n}');
  });
});

describe('a template and its form', () => {
  const filled: MessageForm = {
    ...emptyForm(),
    key: 'k-{{id}}',
    content: '{"id": {{id}}}',
    payload: 'payload',
    body: 'body',
    headers: '{"h": "v"}',
    properties: '{"content_type": "application/json"}',
    partition: 2,
    keySerde: 'String',
    valueSerde: 'SchemaRegistry',
    deliveryMode: 'PERSISTENT',
    payloadEncoding: 'BASE64',
    subject: 'orders.new',
    createMessageId: true,
    durable: true,
  };
  const params = [str('id', '42')];

  it.each([
    ['kafka-topic', { type: 'KAFKA', key: 'k-{{id}}', content: '{"id": {{id}}}', headers: { h: 'v' }, keySerde: 'String', valueSerde: 'SchemaRegistry', partition: 2, paramsV1: params }],
    ['rabbitmq-queue', { type: 'RABBITMQ', payload: 'payload', headers: { h: 'v' }, properties: { content_type: 'application/json' }, deliveryMode: 'PERSISTENT', payloadEncoding: 'BASE64', paramsV1: params }],
    ['nats-stream', { type: 'NATS', payload: 'payload', headers: { h: 'v' }, subject: 'orders.new', paramsV1: params }],
    ['redis-group', { type: 'REDIS', payload: 'payload', headers: { h: 'v' }, paramsV1: params }],
    ['artemis-queue', { type: 'ARTEMIS', body: 'body', headers: { h: 'v' }, durable: true, createMessageId: true, paramsV1: params }],
  ] as const)('%s: the skeleton holds the family fields only', (variant, skeleton) => {
    expect(templateFromForm(variant, filled, params)).toEqual(skeleton);
  });

  it.each(VARIANT_IDS)('%s: a form made from its skeleton gives the same skeleton back', (variant) => {
    const skeleton = templateFromForm(variant, filled, params);
    const again = formFromTemplate(variant, skeleton);
    expect(templateFromForm(variant, again, params)).toEqual(skeleton);
    expect(again.iteration).toBe(1);
  });

  it('objects that do not parse are left out of the skeleton; unknown serialisers are dropped', () => {
    const t = templateFromForm('kafka-topic', { ...filled, headers: '[1]', keySerde: 'Protobuf' }, []);
    expect(t).toMatchObject({ headers: undefined, keySerde: undefined });
  });

  it('a stored template of another shape fills what it has and leaves the rest empty', () => {
    expect(formFromTemplate('rabbitmq-queue', { type: 'RABBITMQ' })).toEqual(emptyForm());
    const stored: Model<'RabbitMessageTemplate'> = { type: 'RABBITMQ', deliveryMode: 'PERSISTENT', headers: { a: '1' } };
    expect(formFromTemplate('rabbitmq-queue', stored)).toMatchObject({
      deliveryMode: 'PERSISTENT',
      payloadEncoding: 'STRING',
      headers: '{\n\t"a": "1"\n}',
      properties: '{}',
    });
    expect(formFromTemplate('artemis-queue', undefined)).toEqual(emptyForm());
  });
});

describe('what a send asks of the backend', () => {
  const form: MessageForm = { ...emptyForm(), key: 'k', content: 'c', payload: 'p', body: 'b', headers: '{"h":"v"}', properties: '{"priority":"1"}', routingKey: 'rk', subject: 's.1', partition: 3, iteration: 2, interval: ' PT1S ' };
  const params = [str('x', '1')];
  const target = (variant: VariantId, name = 'q', parent?: string): SendTarget => ({ variant, broker: 'b', name, parent });

  it.each([
    [target('kafka-topic', 'orders'), { clusterName: 'b', topicName: 'orders', kafkaMessage: { type: 'KAFKA', key: 'k', content: 'c', headers: { h: 'v' }, partition: 3, keySerde: undefined, valueSerde: undefined, params, iteration: 2, interval: 'PT1S' } }],
    [target('rabbitmq-queue', 'jobs'), { brokerName: 'b', publishType: 'ROUTING_KEY', routingKey: 'jobs', rabbitMessage: { type: 'RABBITMQ', payload: 'p', headers: { h: 'v' }, properties: { priority: '1' }, payloadEncoding: 'STRING', deliveryMode: 'NON_PERSISTENT', params, iteration: 2, interval: 'PT1S' } }],
    [target('rabbitmq-exchange', 'ex'), { brokerName: 'b', publishType: 'ALL', exchangeName: 'ex', routingKey: 'rk', rabbitMessage: { type: 'RABBITMQ', payload: 'p', headers: { h: 'v' }, properties: { priority: '1' }, payloadEncoding: 'STRING', params, iteration: 2, interval: 'PT1S' } }],
    [target('nats-stream', 'ORDERS'), { brokerName: 'b', streamName: 'ORDERS', subjectName: 's.1', natsSendMessage: { type: 'NATS', payload: 'p', headers: { h: 'v' }, params, iteration: 2, interval: 'PT1S' } }],
    [target('redis-group', 'g1', 'events'), { brokerName: 'b', streamName: 'events', groupName: 'g1', redisMessage: { type: 'REDIS', payload: 'p', headers: { h: 'v' }, timestamp: 1700, params, iteration: 2, interval: 'PT1S' } }],
    [target('artemis-queue', 'q1', 'addr'), { brokerName: 'b', addressName: 'addr', queueName: 'q1', artemisMessage: { type: 'ARTEMIS', body: 'b', headers: { h: 'v' }, createMessageId: false, durable: false, params, iteration: 2, interval: 'PT1S' } }],
  ])('%j', (t, request) => {
    expect(sendRequest(t, form, params, 1700)).toEqual(request);
  });

  it('an exchange send with a routing key gives the key to the exchange; without one it publishes to the exchange alone', () => {
    const r = sendRequest(target('rabbitmq-exchange', 'ex'), { ...form, routingKey: '  ' }, []);
    expect([r.publishType, r.exchangeName, r.routingKey]).toEqual(['EXCHANGE', 'ex', undefined]);
  });

  it('RabbitMQ properties go out under the names the backend reads', () => {
    const r = sendRequest(target('rabbitmq-queue'), { ...form, properties: '{"content_type": "text/plain", "reply_to": "r", "priority": "3", "cluster_id": "c", "app_id": "a", "appId": "b"}' }, []);
    expect((r.rabbitMessage as { properties?: unknown }).properties).toEqual({ contentType: 'text/plain', replyTo: 'r', priority: '3', cluster_id: 'c', appId: 'b' });
  });

  it('no pause is sent as none; a Kafka form without a partition sends partition 0', () => {
    const r = sendRequest(target('kafka-topic'), { ...form, interval: '  ', partition: undefined }, []);
    const m = r.kafkaMessage as { interval?: string; partition?: number };
    expect([m.interval, m.partition]).toEqual([undefined, 0]);
  });

  it('the message parameters come first; a global one is added only when the message does not name it', () => {
    const message = [str('a', 'mine'), str(' b ', 'mine')];
    const globals = [str('a', 'global'), str('b', 'global'), str('c', 'global')];
    expect(mergedParams(message, globals).map((p) => [p.key, (p.value as { value?: string }).value])).toEqual([['a', 'mine'], [' b ', 'mine'], ['c', 'global']]);
    expect(mergedParams([], [])).toEqual([]);
  });
});

describe('Kafka serialisers and their schemas', () => {
  const orderSchema = JSON.stringify({ type: 'object', required: ['id', 'total'], properties: { id: { type: 'integer', minimum: 1 }, total: { type: 'number' }, note: { type: 'string' } } });
  const avroOrder = JSON.stringify({
    type: 'record',
    name: 'Order',
    fields: [
      { name: 'id', type: 'long' },
      { name: 'status', type: { type: 'enum', name: 'Status', symbols: ['NEW', 'PAID'] } },
      { name: 'note', type: ['null', 'string'], default: null },
      { name: 'tags', type: { type: 'array', items: 'string' } },
      { name: 'next', type: ['null', 'Order'], default: null },
    ],
  });
  const serdes = {
    key: [{ name: 'String', preferred: true }, { name: 'SchemaRegistry', schema: JSON.stringify({ type: 'string' }) }],
    value: [{ name: 'String', preferred: true }, { name: 'SchemaRegistry', schema: orderSchema }, { name: 'Avro', schema: avroOrder }],
  };

  it.each([
    ['{"id": 5, "total": 1.5}', 'SchemaRegistry', []],
    ['{"id": 0, "total": 1}', 'SchemaRegistry', ['Content Property "id" does not match schema.', 'Content 0 is less than 1. (#/id)']],
    ['{"total": "x"}', 'SchemaRegistry', ['Content Instance does not have required property "id".', 'Content Property "total" does not match schema.', 'Content Instance type "string" is invalid. Expected "number". (#/total)']],
    ['not json', 'SchemaRegistry', ['Error in parsing the "content" field value']],
    ['not json', 'String', []],
    ['{"id": {{id}}, "total": 1}', 'SchemaRegistry', []],
    ['{"id": 1, "status": "NEW", "note": null, "tags": [], "next": null}', 'Avro', []],
    ['{"id": 1, "status": "LOST", "tags": []}', 'Avro', ['Content Property "status" does not match schema.', 'Content Instance does not match any of ["NEW","PAID"]. (#/status)']],
  ])('value %s with %s', (content, valueSerde, problems) => {
    expect(schemaProblems({ key: 'k', content, keySerde: 'String', valueSerde }, serdes)).toEqual(problems);
  });

  it('the key is checked against its own serialiser, and comes first', () => {
    const r = schemaProblems({ key: 'anything', content: '{}', keySerde: 'SchemaRegistry', valueSerde: 'SchemaRegistry' }, serdes);
    expect(r).toEqual(['Content Instance does not have required property "id".', 'Content Instance does not have required property "total".']);
    expect(schemaProblems({ key: '', content: '', keySerde: 'Int32', valueSerde: 'Float64' }, undefined)).toEqual([]);
  });

  it.each([
    [JSON.stringify({ type: 'object', properties: {} }), false],
    [JSON.stringify({ type: 'string' }), false],
    [JSON.stringify({ type: 'array', items: { type: 'string' } }), false],
    [avroOrder, true],
    ['"string"', true],
    ['["null", "long"]', true],
    [JSON.stringify({ type: 'long' }), true],
    [JSON.stringify({ type: 'map', values: 'int' }), true],
    [JSON.stringify({ type: 'array', items: 'string' }), true],
  ])('%s is Avro: %s', (text, avro) => {
    expect(isAvro(JSON.parse(text))).toBe(avro);
  });

  it('an Avro record becomes an object schema whose fields without a default are required; named types resolve', () => {
    const s = avroToJsonSchema(JSON.parse(avroOrder));
    expect(s).toMatchObject({ $ref: '#/$defs/Order' });
    const defs = s.$defs as Record<string, { properties?: unknown }>;
    expect(defs.Order).toMatchObject({ type: 'object', required: ['id', 'status', 'tags'] });
    expect(defs.Order.properties).toMatchObject({
      id: { type: 'integer' },
      status: { $ref: '#/$defs/Status' },
      note: { anyOf: [{ type: 'null' }, { type: 'string' }], default: null },
      next: { anyOf: [{ type: 'null' }, { $ref: '#/$defs/Order' }], default: null },
    });
    expect(defs.Status).toEqual({ type: 'string', enum: ['NEW', 'PAID'] });
    const spaced = avroToJsonSchema({ type: 'record', name: 'A', namespace: 'com.x', fields: [{ name: 'b', type: { type: 'fixed', name: 'B', size: 2 } }, { name: 'c', type: 'com.x.B' }, { name: 'd', type: 'B' }] });
    expect((spaced.$defs as Record<string, { properties?: unknown }>)['com.x.A'].properties).toEqual({ b: { $ref: '#/$defs/com.x.B' }, c: { $ref: '#/$defs/com.x.B' }, d: { $ref: '#/$defs/com.x.B' } });
    expect(avroToJsonSchema('int')).toEqual({ type: 'integer', minimum: -2147483648, maximum: 2147483647 });
    expect(jsonSchemaText('string')).toBe('{"type":"string"}');
    expect(jsonSchemaText(undefined)).toBeNull();
    expect(jsonSchemaText(orderSchema)).toBe(orderSchema);
  });

  it.each([
    [undefined, ''],
    [{ name: 'String' }, ''],
    [{ name: 'SR', schema: JSON.stringify({ type: 'string' }) }, 'string'],
    [{ name: 'SR', schema: orderSchema }, '{\n  "id": 1,\n  "total": 0,\n  "note": "string"\n}'],
    [{ name: 'SR', schema: avroOrder }, '{\n  "id": 0,\n  "status": "NEW",\n  "note": null,\n  "tags": [\n    "string"\n  ],\n  "next": null\n}'],
    [{ name: 'SR', schema: '{broken' }, ''],
  ])('the sample of %j is %j', (serde, text) => {
    expect(sampleText(serde)).toBe(text);
  });

  it('each sample passes the check of the schema it was made from', () => {
    const schemas = [
      orderSchema,
      avroOrder,
      JSON.stringify({ type: 'object', properties: { at: { type: 'string', format: 'date-time' }, id: { type: 'string', format: 'uuid' }, n: { type: 'integer', exclusiveMinimum: 5 }, list: { type: 'array', minItems: 2, items: { $ref: '#/$defs/item' } } }, $defs: { item: { type: 'object', properties: { k: { const: 'v' } } } } }),
      JSON.stringify({ oneOf: [{ type: 'null' }, { type: 'object', required: ['a'], properties: { a: { type: 'boolean' } } }] }),
      JSON.stringify({ allOf: [{ type: 'object', properties: { a: { type: 'integer' } } }, { type: 'object', properties: { b: { type: 'string', minLength: 9 } } }] }),
    ];
    for (const schema of schemas) {
      const content = sampleText({ name: 'SR', schema });
      expect(schemaProblems({ key: '', content, valueSerde: 'SR' }, { value: [{ name: 'SR', schema }] })).toEqual([]);
    }
    expect(sampleValue({ type: 'object', properties: { self: { $ref: '#' } } })).toBeTruthy();
  });

  it('the form starts from the preferred serialisers, else "String", else the first, and the first partition', () => {
    expect(preferredSerde([{ name: 'A' }, { name: 'B', preferred: true }])?.name).toBe('B');
    expect(preferredSerde([{ name: 'A' }, { name: 'String' }])?.name).toBe('String');
    expect(preferredSerde([{ name: 'A' }])?.name).toBe('A');
    expect(preferredSerde([])).toBeUndefined();
    const f = defaultForm({ variant: 'kafka-topic', broker: 'b', name: 't' }, { serdes: { key: serdes.key, value: [{ name: 'SchemaRegistry', schema: orderSchema, preferred: true }] }, partitions: [4, 7] });
    expect(f).toMatchObject({ keySerde: 'String', valueSerde: 'SchemaRegistry', key: '', partition: 4, headers: '{}' });
    expect(JSON.parse(f.content)).toEqual({ id: 1, total: 0, note: 'string' });
    expect(defaultForm({ variant: 'redis-group', broker: 'b', name: 'g' }, undefined)).toEqual(emptyForm());
  });
});

describe('repeat count and pause', () => {
  it.each([
    [1, null], [MAX_ITERATIONS, null], ['3', null], [0, 'positive'], [-2, 'positive'], [1.5, 'positive'], [Number.NaN, 'positive'],
    ['', 'positive'], ['x', 'positive'], [null, 'positive'], [MAX_ITERATIONS + 1, 'max'], [1e9, 'max'],
  ])('count %j: %j', (n, problem) => {
    expect(iterationProblem(n)).toBe(problem);
  });

  it('a large count is confirmed first', () => {
    expect([1, 99, 100, 10000].map(needsConfirmation)).toEqual([false, false, true, true]);
  });

  it.each([
    ['', null], ['PT1S', null], ['pt1s', null], ['P00DT00H00M00S', null], ['PT0.5S', null], ['PT1,5S', null], ['P1W', null], ['P2D', null],
    ['P1DT2H30M', null], ['P1Y', 'calendar'], ['P1M', 'calendar'], ['P1Y2DT1S', 'calendar'], ['P', 'format'], ['PT', 'format'],
    ['P1DT', 'format'], ['1S', 'format'], ['PT1H1H', 'format'], ['PT-1S', 'format'], ['1 second', 'format'],
  ])('pause %j: %j', (text, problem) => {
    expect(intervalProblem(text)).toBe(problem);
  });

  it('the field rules: repeat fields only where the form has them; a NATS stream with subjects needs one chosen', () => {
    const f = { ...emptyForm(), iteration: 0, interval: 'P1Y' };
    expect(fieldProblems('redis-group', f, undefined, true)).toEqual({ iteration: 'iterationPositive', interval: 'intervalCalendar' });
    expect(fieldProblems('redis-group', f, undefined, false)).toEqual({});
    expect(fieldProblems('nats-stream', emptyForm(), { subjects: ['a'] }, true)).toEqual({ subject: 'subjectRequired' });
    expect(fieldProblems('nats-stream', emptyForm(), { subjects: [] }, true)).toEqual({});
    expect(fieldProblems('kafka-topic', { ...emptyForm(), iteration: MAX_ITERATIONS + 1 }, undefined, true)).toEqual({ iteration: 'iterationMax' });
  });
});

describe('saving a template', () => {
  const kafka: SendTarget = { variant: 'kafka-topic', broker: 'b', name: 't' };
  it('lists the schema problems, the objects and a blank name together', () => {
    const serdes = { value: [{ name: 'SR', schema: JSON.stringify({ type: 'object', required: ['a'] }) }] };
    expect(saveProblems(kafka, { ...emptyForm(), content: '{}', valueSerde: 'SR', headers: '[]' }, '  ', serdes)).toEqual([
      'Content Instance does not have required property "a".',
      'Wrong header format',
      'Empty name',
    ]);
    expect(saveProblems({ ...kafka, variant: 'rabbitmq-queue' }, { ...emptyForm(), properties: 'x' }, 'n', undefined)).toEqual(['Wrong properties format']);
    expect(saveProblems(kafka, emptyForm(), 'ok', undefined)).toEqual([]);
  });
});

describe('the list width', () => {
  it.each([[1400, 25], [3500, 15], [700, 50], [1000, 35], [0, 25]])('page %d px: %d%%', (w, share) => {
    expect(defaultListShare(w)).toBeCloseTo(share, 5);
  });
});

describe('the send-message assistant', () => {
  const ctx = (over: Partial<AssistantContext> = {}): AssistantContext => {
    const v = variantOf(over.variant ?? 'rabbitmq-queue');
    return {
      variant: 'rabbitmq-queue',
      fields: [...v.editors, ...v.fields],
      brokerType: 'RABBITMQ',
      broker: 'local',
      resource: 'jobs',
      form: { ...emptyForm(), payload: 'hello' },
      messageParams: [str('orderId', 'SECRET-ORDER')],
      globalParams: [str('token', 'SECRET-TOKEN')],
      shareParamValues: false,
      ...over,
    };
  };

  it('keys the conversation by variant, type, broker, resource and parent', () => {
    expect(sendMessageSessionKey(ctx())).toBe('send-message:rabbitmq-queue:RABBITMQ:local:jobs');
    expect(sendMessageSessionKey(ctx({ variant: 'redis-group', brokerType: 'REDIS', resource: 'g', parent: 'events' }))).toBe('send-message:redis-group:REDIS:local:g:events');
  });

  it('sends parameter names and kinds; their values only when the user turns that on', () => {
    const closed = sendMessageSystemPrompt(ctx());
    expect(closed).toContain('- orderId (STRING)');
    expect(closed).toContain('- token (STRING)');
    expect(closed).not.toContain('SECRET');
    const open = sendMessageSystemPrompt(ctx({ shareParamValues: true }));
    expect(open).toContain('SECRET-ORDER');
    expect(open).toContain('SECRET-TOKEN');
  });

  it('describes the form: its fields, the JSON ones, the choices and the answer', () => {
    const p = sendMessageSystemPrompt(ctx());
    expect(p).toContain('Тип брокера: RABBITMQ. Вариант формы: rabbitmq-queue.');
    expect(p).toContain('Допустимые поля сообщения: payload, properties, headers, deliveryMode, payloadEncoding, iteration, interval.');
    expect(p).toContain('Поля с JSON-объектом (значения — строки): properties, headers.');
    expect(p).toContain('deliveryMode: NON_PERSISTENT, PERSISTENT');
    expect(p).toContain('"payload":"hello"');
    expect(p).toContain('"brokerType": "RABBITMQ", "variant": "rabbitmq-queue"');
    const kafka = sendMessageSystemPrompt(ctx({ variant: 'kafka-topic', brokerType: 'KAFKA', serdes: { key: ['String', 'Int32'], value: ['String'], preferredKey: 'String' } }));
    expect(kafka).toContain('keySerde: String, Int32 (предпочтительный: String)');
    expect(kafka).toContain('partition — целое число');
    const nats = sendMessageSystemPrompt(ctx({ variant: 'nats-stream', brokerType: 'NATS', subjects: ['a.b', 'c'] }));
    expect(nats).toContain('subject: a.b, c');
  });

  it.each([
    ['{"brokerType": "KAFKA", "variant": "rabbitmq-queue", "message": {}}', 'brokerType в ответе (KAFKA) не совпадает с контекстом (RABBITMQ)'],
    ['{"brokerType": "RABBITMQ", "variant": "rabbitmq-exchange", "message": {}}', 'variant в ответе (rabbitmq-exchange) не совпадает с контекстом (rabbitmq-queue)'],
    ['{"variant": "rabbitmq-queue"}', 'brokerType в ответе () не совпадает с контекстом (RABBITMQ)'],
  ])('refuses %s', (text, error) => {
    const r = parseSendMessageAnswer(text, ctx());
    expect(r).toMatchObject({ isError: true, text: error });
    expect(r.retryPrompt).toBeTruthy();
  });

  it('reads the answer as it stands, in a fenced block or with words around it; text without an object asks again', () => {
    const body = '{"brokerType": "RABBITMQ", "variant": "rabbitmq-queue", "message": {"payload": "x"}, "paramsV1": [], "explanation": "Готово"}';
    for (const text of [body, `\`\`\`json\n${body}\n\`\`\``, `Вот ответ: ${body} — удачи`]) {
      expect(parseSendMessageAnswer(text, ctx())).toMatchObject({ isError: false, text: 'Готово', assistantMetadata: { message: { payload: 'x' } } });
    }
    expect(parseSendMessageAnswer('no json here', ctx())).toMatchObject({ isError: true });
    expect(answerObject('[1, 2]')).toBeNull();
  });

  it('keeps only parameters with a key and a known kind', () => {
    const r = parseSendMessageAnswer(
      JSON.stringify({ brokerType: 'RABBITMQ', variant: 'rabbitmq-queue', message: {}, paramsV1: [{ key: 'a', value: { type: 'RANDOM_UUID' } }, { key: '', value: { type: 'STRING' } }, { key: 'b', value: { type: 'MAGIC' } }, { key: 'c' }, 'x'] }),
      ctx(),
    );
    expect(r.assistantMetadata?.paramsV1).toEqual([{ key: 'a', value: { type: 'RANDOM_UUID' } }]);
  });

  it.each([
    ['json', 'STRING'], ['UTF8', 'STRING'], ['utf-8', 'STRING'], ['Text', 'STRING'], ['plain', 'STRING'], ['STRING', 'STRING'], ['base64', 'BASE64'],
    ['BASE64', 'BASE64'], ['hex', 'STRING'], [undefined, 'STRING'],
  ])('encoding %j is %s', (v, out) => {
    expect(encodingOf(v)).toBe(out);
  });

  it.each([
    ['persistent', 'PERSISTENT'], ['PERSISTENT', 'PERSISTENT'], ['non-persistent', 'NON_PERSISTENT'], ['NonPersistent', 'NON_PERSISTENT'],
    ['non_persistent', 'NON_PERSISTENT'], ['NON_PERSISTENT', 'NON_PERSISTENT'], ['durable', 'NON_PERSISTENT'], [2, 'NON_PERSISTENT'],
  ])('delivery %j is %s', (v, out) => {
    expect(deliveryOf(v)).toBe(out);
  });

  it.each([
    ['true', true], [true, true], ['1', true], [1, true], ['YES', true], ['on', true], ['false', false], [false, false], ['0', false], ['no', false], ['Off', false], ['maybe', null], [null, null],
  ])('check box %j is %j', (v, out) => {
    expect(flagOf(v)).toBe(out);
  });

  const answer = (message: Record<string, unknown>, paramsV1: Param[] = []): SendMessageAnswer => ({ brokerType: 'X', variant: 'x', message, paramsV1, explanation: '' });

  it('fills only the variant’s fields, each as its kind', () => {
    const r = applySendMessageAnswer(
      answer({ payload: { order: 1 }, headers: { a: 1 }, deliveryMode: 'persistent', payloadEncoding: 'utf-8', iteration: '3', interval: 'PT1S', key: 'not mine', subject: 'nope' }),
      ctx(),
    );
    expect(r?.form).toEqual({ ...ctx().form, payload: '{\n  "order": 1\n}', headers: '{\n\t"a": 1\n}', deliveryMode: 'PERSISTENT', payloadEncoding: 'STRING', iteration: 3, interval: 'PT1S' });
    expect(r?.params).toBeNull();
  });

  it('Kafka serialisers match in any case, else fall back to the preferred one, else "String"; partitions are whole numbers', () => {
    const c = ctx({ variant: 'kafka-topic', brokerType: 'KAFKA', serdes: { key: ['String', 'Int32'], value: ['String', 'SchemaRegistry'], preferredKey: 'Int32' } });
    const r = applySendMessageAnswer(answer({ keySerde: 'avro', valueSerde: 'schemaregistry', partition: 2, content: 'v' }), c);
    expect(r?.form).toMatchObject({ keySerde: 'Int32', valueSerde: 'SchemaRegistry', partition: 2, content: 'v' });
    expect(applySendMessageAnswer(answer({ valueSerde: 'x', partition: -1 }), c)?.form).toMatchObject({ valueSerde: 'String', partition: undefined });
  });

  it('Artemis check boxes take the usual words and keep their value otherwise; counts are bounded', () => {
    const c = ctx({ variant: 'artemis-queue', brokerType: 'ARTEMIS', form: { ...emptyForm(), durable: true } });
    expect(applySendMessageAnswer(answer({ createMessageId: 'yes', durable: 'perhaps', iteration: 1e9 }), c)?.form).toMatchObject({ createMessageId: true, durable: true, iteration: MAX_ITERATIONS });
    expect(applySendMessageAnswer(answer({ iteration: 0 }), c)?.form.iteration).toBe(1);
  });

  it('a NATS subject must be one of the stream’s; parameters replace the message’s; nothing to apply gives null', () => {
    const c = ctx({ variant: 'nats-stream', brokerType: 'NATS', subjects: ['orders.new', 'orders.paid'] });
    expect(applySendMessageAnswer(answer({ subject: 'ORDERS.PAID' }), c)?.form.subject).toBe('orders.paid');
    expect(applySendMessageAnswer(answer({ subject: 'other' }), c)?.form.subject).toBe('orders.new');
    const p = [str('n', '1')];
    expect(applySendMessageAnswer(answer({}, p), c)).toEqual({ form: c.form, params: p });
    expect(applySendMessageAnswer(answer({ unknown: 1, properties: '{}' }), c)).toBeNull();
  });

  it('the adapter offers "Применить к сообщению" only for an answer with something to apply, and applies it', () => {
    let applied: unknown = null;
    let closed = false;
    const a = sendMessageChatAdapter(() => ctx(), (r) => (applied = r), { title: 't', emptyStateTitle: 'e', emptyStateText: 'x', inputPlaceholder: 'p', apply: 'Применить к сообщению' });
    expect(a.sessionKey).toBe('send-message:rabbitmq-queue:RABBITMQ:local:jobs');
    const good = a.parseResponse('{"brokerType":"RABBITMQ","variant":"rabbitmq-queue","message":{"payload":"hi"}}');
    const actions = a.getMessageActions(good, () => (closed = true));
    expect(actions.map((x) => x.label)).toEqual(['Применить к сообщению']);
    actions[0].onClick();
    expect(applied).toMatchObject({ form: { payload: 'hi' } });
    expect(closed).toBe(true);
    expect(a.getMessageActions(a.parseResponse('{"brokerType":"RABBITMQ","variant":"rabbitmq-queue","message":{}}'), () => {})).toEqual([]);
    expect(a.getMessageActions(a.parseResponse('{"brokerType":"KAFKA"}'), () => {})).toEqual([]);
    expect(a.buildSystemPrompt()).toContain('rabbitmq-queue');
  });
});

describe('the variants', () => {
  it('each edits JSON objects only in its headers and properties editors', () => {
    expect(VARIANT_IDS).toEqual(['kafka-topic', 'artemis-queue', 'rabbitmq-queue', 'rabbitmq-exchange', 'redis-group', 'nats-stream']);
    for (const id of VARIANT_IDS) {
      const v = variantOf(id);
      expect(v.id).toBe(id);
      for (const o of v.objects) expect(v.editors).toContain(o);
    }
  });
});
