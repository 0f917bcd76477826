// The Artemis message tab's address: "durable" is "true" and the search
// depth the stored one when the address has none; the GetMessages query.
import type { GetMessagesParams } from '../../api/gen/operations';
import { depthValue } from '../../shared/searchDepth';
import { filterQuery } from '../../shared/sizeDateFilter';

export type Order = 'NEWEST_FIRST' | 'OLDEST_FIRST';
const isOrder = (v: unknown): v is Order => v === 'NEWEST_FIRST' || v === 'OLDEST_FIRST';

/** The address with "durable" and "searchDepth" filled in; null when both are there. */
export function withMessageDefaults(params: URLSearchParams, storedDepth: unknown): URLSearchParams | null {
  if (params.has('durable') && params.has('searchDepth')) return null;
  const next = new URLSearchParams(params);
  if (!next.has('durable')) next.set('durable', 'true');
  if (!next.has('searchDepth')) next.set('searchDepth', String(depthValue(storedDepth === undefined || storedDepth === null ? null : String(storedDepth))));
  return next;
}

export function storedOrder(search: Record<string, unknown>): Order | undefined {
  const a = search.artemisSearchSettings as Record<string, unknown> | undefined;
  return isOrder(a?.seekDirectionSecond) ? a.seekDirectionSecond : undefined;
}

export const orderOf = (params: URLSearchParams, stored: Order | undefined): Order => {
  const v = params.get('orderBy');
  return isOrder(v) ? v : (stored ?? 'NEWEST_FIRST');
};

const positive = (v: string | null, fallback: number) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

export function messagesQuery(broker: string, address: string, queue: string, params: URLSearchParams, order: Order): GetMessagesParams {
  const f = filterQuery(params);
  const q: GetMessagesParams = {
    brokerName: broker,
    addressName: address,
    queueName: queue,
    page: positive(params.get('page'), 1),
    perPage: positive(params.get('perPage'), 20),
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

/** The browser's item where a shared message's link leaves the message it names for the broker pages. */
export const SHARED_ITEM = 'sharedMessage';

/** The id of the shared message the page was sent to open (the record a shared link stored), if the record names this queue. */
export function sharedId(stored: string | null, broker: string, address: string, queue: string): number | undefined {
  if (!stored) return undefined;
  try {
    const r: unknown = JSON.parse(stored);
    if (!r || typeof r !== 'object') return undefined;
    const rec = r as Record<string, unknown>;
    if (rec.brokerName !== broker || rec.addressName !== address || rec.queueName !== queue) return undefined;
    const n = Number(rec.id);
    return Number.isInteger(n) && n > 0 ? n : undefined;
  } catch {
    return undefined;
  }
}
