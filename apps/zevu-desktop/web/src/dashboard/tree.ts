// The favourites of brokers as the dashboard's three-level tree: broker,
// child (topic, address, stream, queue or space) and the resources below it.
import type { Model } from '../api/models';
import { artemisPaths } from '../artemis/paths';
import { kafkaPaths } from '../kafka/paths';
import { natsPaths } from '../nats/paths';
import { rabbitPaths } from '../rabbitmq/paths';
import { redisPaths } from '../redis/paths';
import { tarantoolPaths } from '../tarantool/paths';

export type Favorite = Model<'Favorite'>;
export type BrokerType = Model<'BrokerType'>;

export interface AvailableBroker {
  name: string;
  type: BrokerType;
}

/** An Artemis broker's address with the queues it holds. */
export interface ArtemisAddress {
  name: string;
  queueNames: readonly string[];
}

export interface ChildRow {
  key: string;
  name: string;
  /** the child's own favourite (none for an address listed only for its queues) */
  favorite?: Favorite;
  resources: Favorite[];
}

export interface BrokerRow {
  broker: string;
  type: BrokerType;
  children: ChildRow[];
}

const FAMILY_ORDER: readonly BrokerType[] = ['KAFKA', 'ARTEMIS', 'RABBITMQ', 'REDIS', 'NATS', 'TARANTOOL', 'ETCD', 'KSQLDB'];

/** Favourites that sit in the tree: those of a broker (collections and scenarios have none). */
const ofBroker = (f: Favorite) => !!f.brokerName && f.type !== 'COLLECTION' && f.type !== 'SCENARIO';

/** The favourites whose broker is among the available ones (what the card counts). */
export function availableFavorites(favorites: readonly Favorite[], brokers: readonly AvailableBroker[]): Favorite[] {
  const names = new Set(brokers.map((b) => b.name));
  return favorites.filter((f) => ofBroker(f) && names.has(f.brokerName!));
}

const one = (f: Favorite, prefix: string): ChildRow => ({ key: `${prefix}:${f.type}:${f.resourceName}`, name: f.resourceName ?? '', favorite: f, resources: [f] });

function childrenOf(type: BrokerType, favs: Favorite[], addresses: readonly ArtemisAddress[]): ChildRow[] {
  const by = (t: Favorite['type']) => favs.filter((f) => f.type === t);
  switch (type) {
    case 'ARTEMIS': {
      const queues = by('QUEUE');
      const rows: ChildRow[] = by('ADDRESS').map((f) => ({ key: `address:${f.resourceName}`, name: f.resourceName ?? '', favorite: f, resources: [] }));
      for (const a of addresses) {
        if (rows.some((r) => r.name === a.name)) continue;
        if (queues.some((q) => a.queueNames.includes(q.resourceName ?? ''))) rows.push({ key: `address:${a.name}`, name: a.name, resources: [] });
      }
      for (const r of rows) {
        const held = addresses.find((a) => a.name === r.name)?.queueNames ?? [];
        r.resources = queues.filter((q) => held.includes(q.resourceName ?? ''));
      }
      return rows;
    }
    case 'REDIS':
      return by('STREAM').map((s) => ({
        key: `stream:${s.resourceName}`,
        name: s.resourceName ?? '',
        favorite: s,
        resources: by('GROUP').filter((g) => g.resourcePath === s.resourceName),
      }));
    case 'KAFKA':
    case 'KSQLDB':
      return by('TOPIC').map((f) => one(f, 'topic'));
    case 'RABBITMQ':
      return by('QUEUE').map((f) => one(f, 'queue'));
    case 'TARANTOOL':
      return favs.filter((f) => f.type === 'QUEUE' || f.type === 'SPACE').map((f) => one(f, 'tarantool'));
    case 'NATS':
      return by('STREAM').map((f) => one(f, 'stream'));
    default:
      return [];
  }
}

/**
 * The tree: one row per available broker that has favourites, by name;
 * a broker whose favourites mix families gets one child per favourite.
 */
export function favoritesTree(
  favorites: readonly Favorite[],
  brokers: readonly AvailableBroker[],
  artemisAddresses: Readonly<Record<string, readonly ArtemisAddress[]>> = {},
): BrokerRow[] {
  const mine = availableFavorites(favorites, brokers);
  const names = [...new Set(mine.map((f) => f.brokerName!))].sort((a, b) => a.localeCompare(b));
  return names.map((broker) => {
    const type = brokers.find((b) => b.name === broker)!.type;
    const favs = mine.filter((f) => f.brokerName === broker);
    const mixed = new Set(favs.map((f) => f.brokerType ?? type)).size > 1;
    const children = mixed
      ? favs.filter((f) => ['QUEUE', 'TOPIC', 'STREAM', 'GROUP'].includes(f.type ?? '')).map((f) => one(f, 'mixed'))
      : childrenOf(type, favs, artemisAddresses[broker] ?? []);
    return { broker, type, children };
  });
}

/** The available brokers of GetBrokers, family by family in the order of the broker types. */
export function availableBrokers(list: readonly { name?: string; type?: BrokerType }[]): AvailableBroker[] {
  return list
    .filter((b): b is AvailableBroker => !!b.name && !!b.type)
    .map((b) => ({ name: b.name, type: b.type }))
    .sort((a, b) => FAMILY_ORDER.indexOf(a.type) - FAMILY_ORDER.indexOf(b.type));
}

/** Where a double-click on a resource row goes. */
export function resourcePage(f: Favorite, parent?: string): string | null {
  const b = f.brokerName ?? '';
  const n = f.resourceName ?? '';
  switch (f.brokerType) {
    case 'KAFKA':
      return kafkaPaths.topic(b, n, 'messages');
    case 'ARTEMIS':
      return parent ? artemisPaths.queue(b, parent, n, 'messages') : null;
    case 'RABBITMQ':
      return rabbitPaths.queue(b, n, 'messages');
    case 'TARANTOOL':
      return f.type === 'SPACE' ? tarantoolPaths.tuples(b, n) : tarantoolPaths.queue(b, n);
    case 'REDIS':
      return redisPaths.group(b, f.resourcePath ?? '', n, 'messages');
    case 'NATS':
      return natsPaths.stream(b, n, 'messages');
    default:
      return null;
  }
}

/** The send drawer's target of a resource favourite (none for Tarantool, which sends nothing from here). */
export function favoriteTarget(f: Favorite, parent?: string): { variant: 'kafka-topic' | 'rabbitmq-queue' | 'nats-stream' | 'redis-group' | 'artemis-queue'; broker: string; name: string; parent?: string } | null {
  const base = { broker: f.brokerName ?? '', name: f.resourceName ?? '' };
  switch (f.brokerType) {
    case 'KAFKA':
      return { variant: 'kafka-topic', ...base };
    case 'RABBITMQ':
      return { variant: 'rabbitmq-queue', ...base };
    case 'NATS':
      return { variant: 'nats-stream', ...base };
    case 'REDIS':
      return f.type === 'GROUP' ? { variant: 'redis-group', ...base, parent: f.resourcePath } : null;
    case 'ARTEMIS':
      return f.type === 'QUEUE' && parent ? { variant: 'artemis-queue', ...base, parent } : null;
    default:
      return null;
  }
}

/** The send drawer's target of a templated queue. */
export function queueTarget(q: Model<'Queue'>) {
  const base = { broker: q.brokerName ?? '', name: q.name ?? '', parent: q.parent || undefined };
  switch (q.brokerType) {
    case 'KAFKA':
      return { variant: 'kafka-topic' as const, ...base };
    case 'RABBITMQ':
      return { variant: q.type === 'TOPIC' ? ('rabbitmq-exchange' as const) : ('rabbitmq-queue' as const), ...base };
    case 'NATS':
      return { variant: 'nats-stream' as const, ...base };
    case 'REDIS':
      return { variant: 'redis-group' as const, ...base };
    case 'ARTEMIS':
      return { variant: 'artemis-queue' as const, ...base };
    default:
      return null;
  }
}
