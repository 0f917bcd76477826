// NATS's variant of the send form and of its templates: a stream's payload,
// headers and subject.
import { getNatsStream, getNatsStreams, sendNatsMessage, type SendNatsMessageParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { textOf } from '../i18n';
import { natsTexts } from './texts';
import { defineVariant, objectText } from '../templates/variants';
import { isConcreteSubject, subjectMatches } from './subjects';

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
    subjectName: form.subject.trim(),
    natsSendMessage: { type: 'NATS', payload: form.payload, headers, ...repeat },
  }),
  call: sendNatsMessage,
  // A message goes to a concrete subject one of the stream's subjects takes (with none read yet, any).
  fieldRules: (form, data) => {
    const patterns = data?.subjects ?? [];
    if (patterns.length === 0) return {};
    const subject = form.subject.trim();
    if (!subject) return { subject: 'subjectRequired' };
    if (!isConcreteSubject(subject)) return { subject: 'subjectWildcard' };
    return patterns.some((p) => subjectMatches(p, subject)) ? {} : { subject: 'subjectOutside' };
  },
  formData: async (t) => ({ subjects: (await getNatsStream({ brokerName: t.broker, streamName: t.name })).config?.subjects ?? [] }),
  copyTargets: async (broker, search) =>
    ((await getNatsStreams({ brokerName: broker, search, ...PAGE })).items ?? []).flatMap((x) => (x.name ? [{ name: x.name, label: x.name }] : [])),
});
