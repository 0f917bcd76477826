// A shared message's link: the record stored for the broker pages and the
// page the link sends the user on to.

/** The members of the stored record, in the order they are written. */
export const SHARED_KEYS = [
  'clusterName', 'topicName', 'offset', 'partition', 'keySerde', 'valueSerde', 'brokerName', 'addressName', 'queueName', 'id',
  'streamName', 'seq', 'groupName', 'consumerName',
] as const;

export type SharedMessage = Partial<Record<(typeof SHARED_KEYS)[number], string>>;

/** The local-storage item the broker pages open the message from. */
export const SHARED_MESSAGE_ITEM = 'sharedMessage';

/** The link's query members that are present and non-empty. */
export function sharedRecord(query: URLSearchParams): SharedMessage {
  const out: SharedMessage = {};
  for (const k of SHARED_KEYS) {
    const v = query.get(k);
    if (v) out[k] = v;
  }
  return out;
}

/** The page that opens the message, or undefined when the record names none. Every name is encoded into the path. */
export function sharedTarget(m: SharedMessage): string | undefined {
  const e = encodeURIComponent;
  const q = (values: Record<string, string | undefined>) => `?${new URLSearchParams(Object.entries(values).map(([k, v]) => [k, v ?? ''])).toString()}`;
  if (m.clusterName && m.topicName) return `/ui/brokers/kafka/${e(m.clusterName)}/all-topics/${e(m.topicName)}/messages`;
  if (m.brokerName && m.addressName && m.queueName) {
    return `/ui/brokers/artemis/${e(m.brokerName)}/all-addresses/${e(m.addressName)}/all-queues/${e(m.queueName)}/messages${q({ id: m.id })}`;
  }
  if (m.brokerName && m.queueName) return `/ui/brokers/rabbitmq/${e(m.brokerName)}/all-queues/${e(m.queueName)}/messages`;
  if (m.brokerName && m.streamName && m.groupName) {
    return `/ui/brokers/redis/${e(m.brokerName)}/all-streams/${e(m.streamName)}/all-groups/${e(m.groupName)}/messages${q({ consumerName: m.consumerName, id: m.id })}`;
  }
  if (m.brokerName && m.streamName && m.seq) return `/ui/brokers/nats/${e(m.brokerName)}/all-streams/${e(m.streamName)}/messages${q({ seq: m.seq })}`;
  return undefined;
}
