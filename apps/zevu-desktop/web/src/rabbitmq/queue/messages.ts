// The message tab's address and query: page, page size, search, sort order
// (the address's, else the stored one, else newest first) and the filter.
import type { GetRabbitMessagesParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';

export type Order = 'NEWEST_FIRST' | 'OLDEST_FIRST';
type Message = Model<'RabbitMessageDto'>;

const isOrder = (v: unknown): v is Order => v === 'NEWEST_FIRST' || v === 'OLDEST_FIRST';

export function storedOrder(search: Record<string, unknown>): Order | undefined {
  const r = search.rabbitSearchSettings as Record<string, unknown> | undefined;
  return isOrder(r?.seekDirectionSecond) ? r.seekDirectionSecond : undefined;
}

export const orderOf = (params: URLSearchParams, stored: Order | undefined): Order => {
  const v = params.get('orderBy');
  return isOrder(v) ? v : (stored ?? 'NEWEST_FIRST');
};

const positive = (v: string | null, fallback: number) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

export function messagesQuery(
  broker: string, queue: string, params: URLSearchParams, order: Order, filter: Pick<GetRabbitMessagesParams, 'fromDate' | 'toDate' | 'fromSize' | 'toSize'>,
): GetRabbitMessagesParams {
  const q: GetRabbitMessagesParams = {
    brokerName: broker,
    queueName: queue,
    page: positive(params.get('page'), 1),
    perPage: positive(params.get('perPage'), 20),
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

/** The browser's item where a shared message's link leaves the message it names for the broker pages. */
export const SHARED_ITEM = 'sharedMessage';

/** The id of the shared message the page was sent to open (the record a shared link stored), if the record names this queue. */
export function sharedId(stored: string | null, broker: string, queue: string): number | undefined {
  if (!stored) return undefined;
  try {
    const r: unknown = JSON.parse(stored);
    if (!r || typeof r !== 'object') return undefined;
    const rec = r as Record<string, unknown>;
    // A record with an address names an Artemis queue.
    if (rec.brokerName !== broker || rec.queueName !== queue || rec.addressName !== undefined) return undefined;
    const n = Number(rec.id);
    return Number.isInteger(n) && n > 0 ? n : undefined;
  } catch {
    return undefined;
  }
}
