// What a scenario step reads from and sends to in a Redis server: a stream,
// then one of its consumer groups.
import { getRedisGroups, getRedisStreams } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

const names = (list: readonly { name?: string }[] | undefined) => (list ?? []).flatMap((x) => (x.name ? [x.name] : []));

export const redisDestination: StepDestination = {
  keeps: ['streamName', 'groupName'],
  required: [['streamName', 'stream'], ['groupName', 'group']],
  readOne: ['groupName'],
  filter: ['search', 'orderBy', 'fromDate', 'toDate', 'readonly'],
  shows: [
    {
      field: 'streamName',
      word: 'stream',
      page: async (broker, q) => {
        const r = await getRedisStreams({ brokerName: broker, ...q });
        return { items: names(r.items), pageCount: r.pageCount };
      },
    },
    {
      field: 'groupName',
      word: 'group',
      under: 'streamName',
      page: async (broker, q, stream) => {
        const r = await getRedisGroups({ brokerName: broker, streamName: stream ?? '', ...q });
        return { items: names(r.items), pageCount: r.pageCount };
      },
    },
  ],
};
