// What the families' message tabs read alike from their address and the
// user's stored settings: the sort order ("orderBy" of the
// address, else the one stored under the family's search settings, else
// newest first), and the shared message a link left for the tab to open.
import type { Model } from '../../api/models';

export type MessageOrder = Model<'Direction'>;

const isOrder = (v: unknown): v is MessageOrder => v === 'NEWEST_FIRST' || v === 'OLDEST_FIRST';
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The sort order stored in the search settings under `member` ("rabbitSearchSettings": its seekDirectionSecond). */
export function storedMessageOrder(search: Record<string, unknown>, member: string): MessageOrder | undefined {
  const own = search[member];
  return isRecord(own) && isOrder(own.seekDirectionSecond) ? own.seekDirectionSecond : undefined;
}

/** The search settings with the order stored under `member` changed. */
export function withStoredMessageOrder(search: Record<string, unknown>, member: string, order: MessageOrder): Record<string, unknown> {
  const own = search[member];
  return { ...search, [member]: { ...(isRecord(own) ? own : {}), seekDirectionSecond: order } };
}

/** The address's order, else the stored one, else newest first. */
export function messageOrderOf(params: URLSearchParams, stored?: MessageOrder): MessageOrder {
  const v = params.get('orderBy');
  return isOrder(v) ? v : (stored ?? 'NEWEST_FIRST');
}

/**
 * The number under `member` ("id", "seq") of the shared message the page was
 * sent to open (the record a shared link stored), if the record names this
 * tab's queue or stream: each of `names` as given, and a name given as
 * undefined absent (a record with an address names another family's queue).
 */
export function sharedMessageNumber(stored: string | null, names: Record<string, string | undefined>, member: string): number | undefined {
  if (!stored) return undefined;
  try {
    const r: unknown = JSON.parse(stored);
    if (!isRecord(r) || Object.entries(names).some(([k, v]) => r[k] !== v)) return undefined;
    const n = Number(r[member]);
    return Number.isInteger(n) && n > 0 ? n : undefined;
  } catch {
    return undefined;
  }
}
