// What a scenario step reads from in a Tarantool server: a space, all of its
// tuples at once (no step reads one message of it).
import { getAllSpaces } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

export const tarantoolDestination: StepDestination = {
  keeps: ['spaceName'],
  required: [['spaceName', 'space']],
  filter: ['search', 'orderBy', 'status'],
  shows: [
    {
      field: 'spaceName',
      word: 'space',
      page: async (broker, q) => {
        const r = await getAllSpaces({ brokerName: broker, ...q });
        return { items: (r.spaces ?? []).flatMap((x) => (x.name ? [x.name] : [])), pageCount: r.pageCount };
      },
    },
  ],
};
