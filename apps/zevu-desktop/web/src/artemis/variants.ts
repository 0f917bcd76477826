// Artemis's variant of the send form and of its templates: a message to a
// queue of an address.
import { getAllBrokerAddresses, sendMessage, type SendMessageParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { textOf } from '../i18n';
import { artemisTexts } from './texts';
import { defineVariant, objectText } from '../templates/variants';

const PAGE = { page: 1, perPage: 50 };

export const artemisQueue = defineVariant<SendMessageParams>({
  id: 'artemis-queue',
  brokerType: 'ARTEMIS',
  sent: () => textOf(artemisTexts)('sent'),
  editors: ['body', 'headers'],
  fields: ['createMessageId', 'durable'],
  objects: ['headers'],
  fromTemplate: (t, f) => {
    const a: Model<'ArtemisMessageTemplate'> = t;
    return { ...f, body: a.body ?? '', headers: objectText(a.headers), durable: a.durable === true, createMessageId: a.createMessageId === true };
  },
  toTemplate: (form, headers, paramsV1) => ({ type: 'ARTEMIS', body: form.body, headers, durable: form.durable, createMessageId: form.createMessageId, paramsV1 }),
  request: (target, form, headers, repeat) => ({
    brokerName: target.broker,
    addressName: target.parent ?? '',
    queueName: target.name,
    artemisMessage: { type: 'ARTEMIS', body: form.body, headers, createMessageId: form.createMessageId, durable: form.durable, ...repeat },
  }),
  call: sendMessage,
  pinnable: true,
  copyTargets: async (broker, search) => {
    const addresses = (await getAllBrokerAddresses({ brokerName: broker, search, ...PAGE })).addresses ?? [];
    return addresses.flatMap((a) => (a.queueNames ?? []).map((q) => ({ name: q, parent: a.name, label: `${a.name} / ${q}` })));
  },
});
