// What a scenario step reads from and sends to in an Artemis broker: an
// address, then one of its queues.
import { getAllBrokerAddresses } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

export const artemisDestination: StepDestination = {
  keeps: ['addressName', 'queueName'],
  required: [['addressName', 'address'], ['queueName', 'queue']],
  readOne: ['queueName'],
  filter: ['search', 'orderBy', 'fromDate', 'toDate', 'fromSize', 'toSize', 'durable'],
  shows: [
    {
      field: 'addressName',
      word: 'address',
      page: async (broker, q) => {
        const r = await getAllBrokerAddresses({ brokerName: broker, ...q });
        return { items: (r.addresses ?? []).flatMap((a) => (a.name ? [a.name] : [])), pageCount: r.pageCount };
      },
    },
    {
      field: 'queueName',
      word: 'queue',
      under: 'addressName',
      // The queues of one address, read by the address's name.
      held: async (broker, address) => {
        const r = await getAllBrokerAddresses({ brokerName: broker, search: address, page: 1, perPage: 50 });
        return (r.addresses ?? []).find((a) => a.name === address)?.queueNames ?? [];
      },
    },
  ],
};
