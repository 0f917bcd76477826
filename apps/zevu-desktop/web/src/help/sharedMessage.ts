// A shared message's link: the record stored for the broker pages and the
// page the link sends the user on to.
import { artemisPaths } from '../artemis/paths';
import { kafkaPaths } from '../kafka/paths';
import { natsPaths } from '../nats/paths';
import { rabbitPaths } from '../rabbitmq/paths';
import { redisPaths } from '../redis/paths';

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
  const q = (values: Record<string, string | undefined>) => `?${new URLSearchParams(Object.entries(values).map(([k, v]) => [k, v ?? ''])).toString()}`;
  if (m.clusterName && m.topicName) return kafkaPaths.topic(m.clusterName, m.topicName, 'messages');
  if (m.brokerName && m.addressName && m.queueName) {
    return `${artemisPaths.queue(m.brokerName, m.addressName, m.queueName, 'messages')}${q({ id: m.id })}`;
  }
  if (m.brokerName && m.queueName) return rabbitPaths.queue(m.brokerName, m.queueName, 'messages');
  if (m.brokerName && m.streamName && m.groupName) {
    return `${redisPaths.group(m.brokerName, m.streamName, m.groupName)}/messages${q({ consumerName: m.consumerName, id: m.id })}`;
  }
  if (m.brokerName && m.streamName && m.seq) return `${natsPaths.stream(m.brokerName, m.streamName, 'messages')}${q({ seq: m.seq })}`;
  return undefined;
}
