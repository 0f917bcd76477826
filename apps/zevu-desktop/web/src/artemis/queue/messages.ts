// The Artemis message tab's address: "durable" is "true" and the search
// depth the stored one when the address has none; the GetMessages query.
import type { GetMessagesParams } from '../../api/gen/operations';
import { messageOrderOf, sharedMessageNumber, storedMessageOrder, withStoredMessageOrder, type MessageOrder } from '../../shared/messageTable/address';
import { positiveParam } from '../../shared/listAddress';
import { depthValue } from '../../shared/searchDepth';
import { filterQuery } from '../../shared/sizeDateFilter';

export type Order = MessageOrder;

/** The address with "durable" and "searchDepth" filled in; null when both are there. */
export function withMessageDefaults(params: URLSearchParams, storedDepth: unknown): URLSearchParams | null {
  if (params.has('durable') && params.has('searchDepth')) return null;
  const next = new URLSearchParams(params);
  if (!next.has('durable')) next.set('durable', 'true');
  if (!next.has('searchDepth')) next.set('searchDepth', String(depthValue(storedDepth === undefined || storedDepth === null ? null : String(storedDepth))));
  return next;
}

/** The message tab's stored sort order (artemisSearchSettings.seekDirectionSecond). */
export const storedOrder = (search: Record<string, unknown>) => storedMessageOrder(search, 'artemisSearchSettings');

/** The search settings with the message tab's sort order changed. */
export const withStoredOrder = (search: Record<string, unknown>, order: Order) => withStoredMessageOrder(search, 'artemisSearchSettings', order);

export const orderOf = messageOrderOf;

export function messagesQuery(broker: string, address: string, queue: string, params: URLSearchParams, order: Order): GetMessagesParams {
  const f = filterQuery(params);
  const q: GetMessagesParams = {
    brokerName: broker,
    addressName: address,
    queueName: queue,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    orderBy: order,
    searchDepth: depthValue(params.get('searchDepth')),
    durable: params.get('durable') === 'true',
    ...(f.fromDate ? { fromDate: f.fromDate } : {}),
    ...(f.toDate ? { toDate: f.toDate } : {}),
    ...(f.fromSize !== undefined ? { fromSize: String(f.fromSize) } : {}),
    ...(f.toSize !== undefined ? { toSize: String(f.toSize) } : {}),
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}

/** The query of the link "Поделиться сообщением" sends: the broker, the address, the queue and the message's id. */
export const shareMembers = (broker: string, address: string, queue: string, id: number | undefined): Record<string, string> => ({
  brokerName: broker,
  addressName: address,
  queueName: queue,
  id: String(id ?? ''),
});

/** The id of the shared message the page was sent to open (the record a shared link stored), if the record names this queue. */
export const sharedId = (stored: string | null, broker: string, address: string, queue: string) =>
  sharedMessageNumber(stored, { brokerName: broker, addressName: address, queueName: queue }, 'id');
