// What a scenario step reads from and sends to in a RabbitMQ broker: a queue.
import { getAllRabbitQueues } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

export const rabbitDestination: StepDestination = {
  keeps: ['queueName'],
  required: [['queueName', 'queue']],
  readOne: ['queueName'],
  filter: ['search', 'orderBy', 'fromDate', 'toDate', 'fromSize', 'toSize'],
  shows: [
    {
      field: 'queueName',
      word: 'queue',
      page: async (broker, q) => {
        const r = await getAllRabbitQueues({ brokerName: broker, ...q });
        return { items: (r.queues ?? []).flatMap((x) => (x.name ? [x.name] : [])), pageCount: r.pageCount };
      },
    },
  ],
};
