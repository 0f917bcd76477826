// Redis's variant of the send form and of its templates: an entry of a
// stream, sent for a consumer group.
import { getRedisGroups, getRedisStreams, sendRedisMessage, type SendRedisMessageParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { textOf } from '../i18n';
import { redisTexts } from './texts';
import { defineVariant, objectText } from '../templates/variants';

const PAGE = { page: 1, perPage: 50 };

export const redisGroup = defineVariant<SendRedisMessageParams>({
  id: 'redis-group',
  brokerType: 'REDIS',
  sent: () => textOf(redisTexts)('sent'),
  editors: ['payload', 'headers'],
  fields: [],
  objects: ['headers'],
  fromTemplate: (t, f) => {
    const r: Model<'RedisMessageTemplate'> = t;
    return { ...f, payload: r.payload ?? '', headers: objectText(r.headers) };
  },
  toTemplate: (form, headers, paramsV1) => ({ type: 'REDIS', payload: form.payload, headers, paramsV1 }),
  request: (target, form, headers, repeat, now) => ({
    brokerName: target.broker,
    streamName: target.parent ?? '',
    groupName: target.name,
    redisMessage: { type: 'REDIS', payload: form.payload, headers, timestamp: now, ...repeat },
  }),
  call: sendRedisMessage,
  copyTargets: async (broker, search) => {
    const streams = ((await getRedisStreams({ brokerName: broker, search, ...PAGE })).items ?? []).slice(0, 20);
    const groups = await Promise.all(
      streams.map(async (st) => ((await getRedisGroups({ brokerName: broker, streamName: st.name ?? '', ...PAGE })).items ?? []).map((g) => ({ stream: st.name ?? '', group: g.name ?? '' }))),
    );
    return groups.flat().filter((g) => g.group).map((g) => ({ name: g.group, parent: g.stream, label: `${g.stream} / ${g.group}` }));
  },
});
