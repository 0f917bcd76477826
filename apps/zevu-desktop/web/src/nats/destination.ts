// What a scenario step reads from and sends to in a NATS server: a stream.
import { getNatsStreams } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

export const natsDestination: StepDestination = {
  keeps: ['streamName', 'groupName'],
  required: [['streamName', 'stream']],
  readOne: ['streamName'],
  filter: ['search', 'orderBy', 'durableName', 'subscribeSubject', 'fromDate', 'toDate', 'fromSize', 'toSize'],
  shows: [
    {
      field: 'streamName',
      word: 'stream',
      page: async (broker, q) => {
        const r = await getNatsStreams({ brokerName: broker, ...q });
        return { items: (r.items ?? []).flatMap((x) => (x.name ? [x.name] : [])), pageCount: r.pageCount };
      },
    },
  ],
};
