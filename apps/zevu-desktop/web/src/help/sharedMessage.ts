// A shared message's link: the record stored for the broker pages and the
// page the link sends the user on to.

/** The members of the stored record, in the order they are written. */
export const SHARED_KEYS = [
  'clusterName', 'topicName', 'offset', 'partition', 'keySerde', 'valueSerde', 'brokerName', 'addressName', 'queueName', 'id',
  'streamName', 'seq', 'groupName', 'consumerName',
] as const;

export type SharedMessage = Partial<Record<(typeof SHARED_KEYS)[number], string>>;

/** The local-storage item the broker pages open the message from. */
export { SHARED_MESSAGE_ITEM } from '../shared/sharedMessageLink';

/** The link's query members that are present and non-empty. */
export function sharedRecord(query: URLSearchParams): SharedMessage {
  const out: SharedMessage = {};
  for (const k of SHARED_KEYS) {
    const v = query.get(k);
    if (v) out[k] = v;
  }
  return out;
}

/** The page that opens the message (the first family whose record it is), or undefined when the record names none. Every name is encoded into the path. */
export function sharedTarget(m: SharedMessage, families: readonly { sharedMessagePage?: (m: SharedMessage) => string | undefined }[]): string | undefined {
  for (const f of families) {
    const page = f.sharedMessagePage?.(m);
    if (page) return page;
  }
  return undefined;
}
