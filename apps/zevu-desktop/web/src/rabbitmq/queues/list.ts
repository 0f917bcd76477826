// The queue list's address: page, page size, search and the three
// switches (their first values from the stored search settings), and the
// GetAllRabbitQueues query made of them.
import type { GetAllRabbitQueuesParams } from '../../api/gen/operations';
import { positiveParam, withListDefaults } from '../../shared/listAddress';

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
export const withQueueDefaults = (params: URLSearchParams, stored: Record<QueueSwitch, boolean>) =>
  withListDefaults(params, SWITCHES, (s) => stored[s]);

export function queuesQuery(broker: string, params: URLSearchParams): GetAllRabbitQueuesParams {
  const q: GetAllRabbitQueuesParams = {
    brokerName: broker,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    notEmpty: params.get('onlyNotEmpty') === 'true',
    onlyDurable: params.get('onlyDurable') === 'true',
    onlyFavorites: params.get('onlyFavorites') === 'true',
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}
