// The queue list's address: page, page size, search and the three
// switches (their first values from the stored search settings), and the
// GetAllRabbitQueues query made of them.
import type { GetAllRabbitQueuesParams } from '../../api/gen/operations';

export const SWITCHES = ['onlyNotEmpty', 'onlyDurable', 'onlyFavorites'] as const;
export type QueueSwitch = (typeof SWITCHES)[number];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/** The switches as the stored search settings hold them (rabbitSearchSettings.onlyNotEmpty/onlyDurable, onlyFavorites). */
export function storedSwitches(search: Record<string, unknown>): Record<QueueSwitch, boolean> {
  const r = isRecord(search.rabbitSearchSettings) ? search.rabbitSearchSettings : {};
  return { onlyNotEmpty: r.onlyNotEmpty === true, onlyDurable: r.onlyDurable === true, onlyFavorites: search.onlyFavorites === true };
}

/** The search settings with one switch changed. */
export function withStoredSwitch(search: Record<string, unknown>, name: QueueSwitch, on: boolean): Record<string, unknown> {
  if (name === 'onlyFavorites') return { ...search, onlyFavorites: on };
  const r = isRecord(search.rabbitSearchSettings) ? search.rabbitSearchSettings : {};
  return { ...search, rabbitSearchSettings: { ...r, [name]: on } };
}

/** The address with the missing defaults; null when nothing is missing. */
export function withQueueDefaults(params: URLSearchParams, stored: Record<QueueSwitch, boolean>): URLSearchParams | null {
  const next = new URLSearchParams(params);
  let changed = false;
  const fill = (k: string, v: string) => {
    if (!next.has(k)) {
      next.set(k, v);
      changed = true;
    }
  };
  fill('perPage', '20');
  fill('page', '1');
  for (const s of SWITCHES) fill(s, String(stored[s]));
  return changed ? next : null;
}

const positive = (v: string | null, fallback: number) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

export function queuesQuery(broker: string, params: URLSearchParams): GetAllRabbitQueuesParams {
  const q: GetAllRabbitQueuesParams = {
    brokerName: broker,
    page: positive(params.get('page'), 1),
    perPage: positive(params.get('perPage'), 20),
    notEmpty: params.get('onlyNotEmpty') === 'true',
    onlyDurable: params.get('onlyDurable') === 'true',
    onlyFavorites: params.get('onlyFavorites') === 'true',
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}
