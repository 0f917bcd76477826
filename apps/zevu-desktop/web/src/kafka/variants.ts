// Kafka's variant of the send form and of its templates: a topic's key,
// value and headers, the partition and the serialisers.
import { getSerdes, getTopicDetails, getTopics, sendTopicMessages, type SendTopicMessagesParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { preferredSerde, sampleText, schemaProblems } from '../templates/kafkaSchema';
import { textOf } from '../i18n';
import { kafkaTexts } from './texts';
import { defineVariant, objectText, type Serde } from '../templates/variants';

const SERDES: readonly Serde[] = ['Base64', 'Float64', 'Int32', 'Int64', 'SchemaRegistry', 'String', 'UInt32', 'UInt64', 'UUIDBinary'];
/** A serialiser's name as a template keeps it; a name the template cannot hold is dropped. */
export function templateSerde(name: string | undefined): Serde | undefined {
  return SERDES.find((s) => s === name);
}

const PAGE = { page: 1, perPage: 50 };

export const kafkaTopic = defineVariant<SendTopicMessagesParams>({
  id: 'kafka-topic',
  brokerType: 'KAFKA',
  sent: () => textOf(kafkaTexts)('sent'),
  editors: ['key', 'content', 'headers'],
  fields: ['partition', 'keySerde', 'valueSerde'],
  objects: ['headers'],
  fromTemplate: (t, f) => {
    const k: Model<'KafkaMessageTemplate'> = t;
    return { ...f, key: k.key ?? '', content: k.content ?? '', headers: objectText(k.headers), keySerde: k.keySerde, valueSerde: k.valueSerde, partition: k.partition };
  },
  toTemplate: (form, headers, paramsV1) => ({
    type: 'KAFKA',
    key: form.key,
    content: form.content,
    headers,
    keySerde: templateSerde(form.keySerde),
    valueSerde: templateSerde(form.valueSerde),
    partition: form.partition,
    paramsV1,
  }),
  request: (target, form, headers, repeat) => ({
    clusterName: target.broker,
    topicName: target.name,
    kafkaMessage: { type: 'KAFKA', key: form.key, content: form.content, headers, partition: form.partition ?? 0, keySerde: form.keySerde, valueSerde: form.valueSerde, ...repeat },
  }),
  call: sendTopicMessages,
  formData: async (t) => {
    const [serdes, details] = await Promise.all([
      getSerdes({ clusterName: t.broker, topicName: t.name, use: 'SERIALIZE' }),
      getTopicDetails({ clusterName: t.broker, topicName: t.name }),
    ]);
    const partitions = (details.partitions ?? []).map((p) => p.partition).sort((a, b) => a - b);
    return { serdes: { key: serdes.key ?? [], value: serdes.value ?? [] }, partitions };
  },
  copyTargets: async (broker, search) =>
    ((await getTopics({ clusterName: broker, search, ...PAGE })).topics ?? []).flatMap((t) => (t.name ? [{ name: t.name, label: t.name }] : [])),
  start: (f, data) => {
    const key = preferredSerde(data?.serdes?.key);
    const value = preferredSerde(data?.serdes?.value);
    return { ...f, keySerde: key?.name, valueSerde: value?.name, key: sampleText(key), content: sampleText(value), partition: data?.partitions?.[0] ?? 0 };
  },
  checks: (form, data) => schemaProblems(form, data?.serdes),
  explainsSendFailure: true,
});
