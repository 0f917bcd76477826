// The message tab's address and query: page, page size, search, sort order
// (the address's, else the stored one, else newest first) and the filter.
import type { GetRabbitMessagesParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { messageOrderOf, sharedMessageNumber, storedMessageOrder, withStoredMessageOrder, type MessageOrder } from '../../shared/messageTable/address';
import { positiveParam } from '../../shared/listAddress';

export type Order = MessageOrder;
type Message = Model<'RabbitMessageDto'>;

/** The message tab's stored sort order (rabbitSearchSettings.seekDirectionSecond). */
export const storedOrder = (search: Record<string, unknown>) => storedMessageOrder(search, 'rabbitSearchSettings');

/** The search settings with the message tab's sort order changed. */
export const withStoredOrder = (search: Record<string, unknown>, order: Order) => withStoredMessageOrder(search, 'rabbitSearchSettings', order);

export const orderOf = messageOrderOf;

export function messagesQuery(
  broker: string, queue: string, params: URLSearchParams, order: Order, filter: Pick<GetRabbitMessagesParams, 'fromDate' | 'toDate' | 'fromSize' | 'toSize'>,
): GetRabbitMessagesParams {
  const q: GetRabbitMessagesParams = {
    brokerName: broker,
    queueName: queue,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    orderBy: order,
    ...filter,
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}

/** The payload's size in bytes: `payloadBytes` when it is a count, else the UTF-8 length of the payload. */
export function payloadSize(m: Message): number {
  const n = Number(m.payloadBytes);
  if (m.payloadBytes !== undefined && m.payloadBytes !== '' && Number.isFinite(n)) return n;
  return new TextEncoder().encode(m.payload ?? '').length;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * A message's properties or headers as plain values: the backend holds each
 * one in a record of its own ({"appId": {"value": "a"}}), which the page
 * shows as the value alone ({"appId": "a"}).
 */
export function plainValues(v: unknown): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!isRecord(v)) return out;
  for (const [k, x] of Object.entries(v)) out[k] = isRecord(x) && Object.keys(x).length === 1 && 'value' in x ? x.value : x;
  return out;
}

/** The properties a message left unset: an empty text, and 0 for the two numbers. */
const unset = (name: string, value: string) => value === '' || ((name === 'deliveryMode' || name === 'priority') && value === '0');

const textMap = (v: unknown, keep: (name: string, value: string) => boolean = () => true): Record<string, string> => {
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(plainValues(v))) {
    const text = typeof x === 'string' ? x : JSON.stringify(x);
    if (keep(k, text)) out[k] = text;
  }
  return out;
};

/** A message as a template of its queue: its values, and of its properties those it set. */
export function toTemplate(m: Message): Model<'RabbitMessageTemplate'> {
  return {
    type: 'RABBITMQ',
    payload: m.payload ?? '',
    headers: textMap(m.headers),
    properties: textMap(m.properties, (k, x) => !unset(k, x)),
    deliveryMode: m.deliveryMode ?? 'NON_PERSISTENT',
    payloadEncoding: m.payloadEncoding ?? 'STRING',
  };
}

/** The query of the link "Поделиться сообщением" sends: the broker, the queue and the message's id. */
export const shareMembers = (broker: string, queue: string, m: Message): Record<string, string> => ({ brokerName: broker, queueName: queue, id: String(m.id ?? '') });

/** The id of the shared message the page was sent to open (the record a shared link stored), if the record names this queue (one with an address names another family's). */
export const sharedId = (stored: string | null, broker: string, queue: string) =>
  sharedMessageNumber(stored, { brokerName: broker, queueName: queue, addressName: undefined }, 'id');
