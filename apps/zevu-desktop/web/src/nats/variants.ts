// NATS's variant of the send form and of its templates: a stream's payload,
// headers and subject.
import { getNatsStream, getNatsStreams, sendNatsMessage, type SendNatsMessageParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { textOf } from '../i18n';
import { natsTexts } from './texts';
import { defineVariant, objectText } from '../templates/variants';

const PAGE = { page: 1, perPage: 50 };

export const natsStream = defineVariant<SendNatsMessageParams>({
  id: 'nats-stream',
  brokerType: 'NATS',
  sent: () => textOf(natsTexts)('sent'),
  editors: ['payload', 'headers'],
  fields: ['subject'],
  objects: ['headers'],
  fromTemplate: (t, f) => {
    const n: Model<'NatsMessageTemplate'> = t;
    return { ...f, payload: n.payload ?? '', headers: objectText(n.headers), subject: n.subject ?? '' };
  },
  toTemplate: (form, headers, paramsV1) => ({ type: 'NATS', payload: form.payload, headers, subject: form.subject || undefined, paramsV1 }),
  request: (target, form, headers, repeat) => ({
    brokerName: target.broker,
    streamName: target.name,
    subjectName: form.subject,
    natsSendMessage: { type: 'NATS', payload: form.payload, headers, ...repeat },
  }),
  call: sendNatsMessage,
  fieldRules: (form, data) => ((data?.subjects?.length ?? 0) > 0 && !form.subject ? { subject: 'subjectRequired' } : {}),
  formData: async (t) => ({ subjects: (await getNatsStream({ brokerName: t.broker, streamName: t.name })).config?.subjects ?? [] }),
  copyTargets: async (broker, search) =>
    ((await getNatsStreams({ brokerName: broker, search, ...PAGE })).items ?? []).flatMap((x) => (x.name ? [{ name: x.name, label: x.name }] : [])),
});
