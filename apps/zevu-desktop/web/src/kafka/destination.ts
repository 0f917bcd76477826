// What a scenario step reads from and sends to in a Kafka cluster: a topic.
import { getTopics } from '../api/gen/operations';
import type { StepDestination } from '../frame/manifest';

export const kafkaDestination: StepDestination = {
  keeps: ['topicName'],
  required: [['topicName', 'topic']],
  readOne: ['topicName'],
  filter: ['search', 'seekDirection', 'partitions', 'fromOffset', 'toOffset', 'fromDate', 'toDate'],
  shows: [
    {
      field: 'topicName',
      word: 'topic',
      page: async (broker, q) => {
        const r = await getTopics({ clusterName: broker, ...q });
        return { items: (r.topics ?? []).flatMap((t) => (t.name ? [t.name] : [])), pageCount: r.pageCount };
      },
    },
  ],
};
