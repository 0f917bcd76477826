// The address and queue lists' addresses: page, page size, search and the
// stored switches; the routing types of the address form; the queue form's
// options and the CreateQueue query made of them.
import type { CreateQueueParams, GetAllBrokerAddressQueuesParams, GetAllBrokerAddressesParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { positiveParam, withListDefaults } from '../shared/listAddress';

export type RoutingType = Model<'RoutingType'>;

export const ADDRESS_SWITCHES = ['onlyNotEmpty', 'onlyManagements', 'onlyFavorites'] as const;
export const QUEUE_SWITCHES = ['onlyNotEmpty', 'onlyEnabled', 'onlyDurable', 'onlyFavorites', 'hasConsumers'] as const;
export type AddressSwitch = (typeof ADDRESS_SWITCHES)[number];
export type QueueSwitch = (typeof QUEUE_SWITCHES)[number];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/** The stored value of a switch: onlyFavorites at the top, the others under artemisSearchSettings. */
export function storedSwitch(search: Record<string, unknown>, name: AddressSwitch | QueueSwitch): boolean {
  if (name === 'onlyFavorites') return search.onlyFavorites === true;
  const a = isRecord(search.artemisSearchSettings) ? search.artemisSearchSettings : {};
  return a[name] === true;
}

export function withStoredSwitch(search: Record<string, unknown>, name: AddressSwitch | QueueSwitch, on: boolean): Record<string, unknown> {
  if (name === 'onlyFavorites') return { ...search, onlyFavorites: on };
  const a = isRecord(search.artemisSearchSettings) ? search.artemisSearchSettings : {};
  return { ...search, artemisSearchSettings: { ...a, [name]: on } };
}

/** The address with the missing defaults (20 per page, page 1, the stored switches); null when nothing is missing. */
export { withListDefaults };

const flag = (params: URLSearchParams, k: string) => params.get(k) === 'true';
const searchOf = (params: URLSearchParams) => params.get('search')?.trim() || undefined;

export function addressesQuery(broker: string, params: URLSearchParams): GetAllBrokerAddressesParams {
  const q: GetAllBrokerAddressesParams = {
    brokerName: broker,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    notEmpty: flag(params, 'onlyNotEmpty'),
    showManagements: flag(params, 'onlyManagements'),
    onlyFavorites: flag(params, 'onlyFavorites'),
  };
  const s = searchOf(params);
  if (s) q.search = s;
  return q;
}

export function queuesQuery(broker: string, address: string, params: URLSearchParams): GetAllBrokerAddressQueuesParams {
  const q: GetAllBrokerAddressQueuesParams = {
    brokerName: broker,
    addressName: address,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    notEmpty: flag(params, 'onlyNotEmpty'),
    onlyEnabled: flag(params, 'onlyEnabled'),
    onlyDurable: flag(params, 'onlyDurable'),
    onlyFavorites: flag(params, 'onlyFavorites'),
    hasConsumers: flag(params, 'hasConsumers'),
  };
  const s = searchOf(params);
  if (s) q.search = s;
  return q;
}

/** The choices of an address's "Тип": each routing type and the pair, whose value is both joined by a comma. */
export const ADDRESS_TYPES = [
  { value: 'MULTICAST', label: 'MULTICAST' },
  { value: 'ANYCAST', label: 'ANYCAST' },
  { value: 'MULTICAST,ANYCAST', label: 'MULTICAST, ANYCAST' },
] as const;

/** A choice's routing types, as CreateAddresses takes them. */
export const routingTypesOf = (value: string): RoutingType[] =>
  value.split(',').map((s) => s.trim()).filter((s): s is RoutingType => s === 'MULTICAST' || s === 'ANYCAST');

export interface QueueOptions {
  name: string;
  routingType: RoutingType;
  filter: string;
  maxConsumers: string;
  durable: boolean;
  purgeOnNoConsumers: boolean;
  groupRebalance: boolean;
  lastValue: boolean;
  nonDestructive: boolean;
  autoDelete: boolean;
  groupBuckets: string;
  groupFirstKey: string;
  lastValueKey: string;
  delayBeforeDispatch: string;
  autoDeleteDelay: string;
  consumersBeforeDispatch: string;
  autoDeleteMessageCount: string;
}

export const BOOLEAN_OPTIONS = ['purgeOnNoConsumers', 'groupRebalance', 'lastValue', 'nonDestructive', 'autoDelete'] as const;
export const NUMBER_OPTIONS = ['groupBuckets', 'delayBeforeDispatch', 'autoDeleteDelay', 'consumersBeforeDispatch', 'autoDeleteMessageCount'] as const;
export const TEXT_OPTIONS = ['groupFirstKey', 'lastValueKey'] as const;

export function defaultQueueOptions(types: readonly RoutingType[]): QueueOptions {
  return {
    name: '',
    routingType: types[0] ?? 'MULTICAST',
    filter: '',
    maxConsumers: '-1',
    durable: true,
    purgeOnNoConsumers: false,
    groupRebalance: false,
    lastValue: false,
    nonDestructive: false,
    autoDelete: false,
    groupBuckets: '-1',
    groupFirstKey: '',
    lastValueKey: '',
    delayBeforeDispatch: '0',
    autoDeleteDelay: '0',
    consumersBeforeDispatch: '0',
    autoDeleteMessageCount: '0',
  };
}

const isWhole = (v: string) => /^-?\d+$/.test(v.trim());

/** The fields that hold no whole number, and a missing name. */
export function queueProblems(o: QueueOptions): string[] {
  const out: string[] = [];
  if (!o.name.trim()) out.push('name');
  for (const k of ['maxConsumers', ...NUMBER_OPTIONS] as const) if (!isWhole(o[k])) out.push(k);
  return out;
}

/** The CreateQueue query of a filled form (texts left out when empty). */
export function createQueueQuery(broker: string, address: string, o: QueueOptions): CreateQueueParams {
  const q: CreateQueueParams = {
    brokerName: broker,
    addressName: address,
    queueName: o.name.trim(),
    routingType: o.routingType,
    durable: o.durable,
    maxConsumers: Number(o.maxConsumers),
  };
  for (const k of BOOLEAN_OPTIONS) q[k] = o[k];
  for (const k of NUMBER_OPTIONS) q[k] = Number(o[k]);
  for (const k of TEXT_OPTIONS) if (o[k].trim()) q[k] = o[k].trim();
  if (o.filter.trim()) q.filter = o.filter.trim();
  return q;
}
