// The favourites of brokers as the dashboard's three-level tree: broker,
// child (topic, address, stream, queue or space) and the resources below it.
import type { Model } from '../api/models';
import { oneEach, type FamilyFavorites, type FavoriteChild } from '../shared/favorites/favorites';

export type Favorite = Model<'Favorite'>;
export type BrokerType = Model<'BrokerType'>;

export interface AvailableBroker {
  name: string;
  type: BrokerType;
}

export type ChildRow = FavoriteChild;

export interface BrokerRow {
  broker: string;
  type: BrokerType;
  children: ChildRow[];
}

/** A family's favourites by a broker type (its own family's, or the one whose pages show the type). */
export type FavoritesOf = (type: string | undefined) => FamilyFavorites | undefined;

/** Favourites that sit in the tree: those of a broker (collections and scenarios have none). */
const ofBroker = (f: Favorite) => !!f.brokerName && f.type !== 'COLLECTION' && f.type !== 'SCENARIO';

/** The favourites whose broker is among the available ones (what the card counts). */
export function availableFavorites(favorites: readonly Favorite[], brokers: readonly AvailableBroker[]): Favorite[] {
  const names = new Set(brokers.map((b) => b.name));
  return favorites.filter((f) => ofBroker(f) && names.has(f.brokerName!));
}

/**
 * The tree: one row per available broker that has favourites, by name;
 * a broker whose favourites mix families gets one child per favourite.
 * `held`: what each broker's family read of it for its tree (an Artemis
 * broker's addresses and their queues).
 */
export function favoritesTree(
  favorites: readonly Favorite[],
  brokers: readonly AvailableBroker[],
  favoritesOf: FavoritesOf,
  held: Readonly<Record<string, readonly { name: string; holds: readonly string[] }[]>> = {},
): BrokerRow[] {
  const mine = availableFavorites(favorites, brokers);
  const names = [...new Set(mine.map((f) => f.brokerName!))].sort((a, b) => a.localeCompare(b));
  return names.map((broker) => {
    const type = brokers.find((b) => b.name === broker)!.type;
    const favs = mine.filter((f) => f.brokerName === broker);
    const mixed = new Set(favs.map((f) => f.brokerType ?? type)).size > 1;
    const children = mixed
      ? oneEach(favs, ['QUEUE', 'TOPIC', 'STREAM', 'GROUP'], 'mixed')
      : (favoritesOf(type)?.tree(favs, held[broker] ?? []) ?? []);
    return { broker, type, children };
  });
}

/** The available brokers of GetBrokers, family by family in the order of the listed families (other types last). */
export function availableBrokers(list: readonly { name?: string; type?: BrokerType }[], order: readonly string[]): AvailableBroker[] {
  const rank = (t: string) => (order.includes(t) ? order.indexOf(t) : order.length);
  return list
    .filter((b): b is AvailableBroker => !!b.name && !!b.type)
    .map((b) => ({ name: b.name, type: b.type }))
    .sort((a, b) => rank(a.type) - rank(b.type));
}

/** Where a double-click on a resource row goes. */
export const resourcePage = (f: Favorite, favoritesOf: FavoritesOf, parent?: string): string | null => favoritesOf(f.brokerType)?.page(f, parent) ?? null;

/** The send drawer's target of a resource favourite (none where its family sends nothing from here). */
export const favoriteTarget = (f: Favorite, favoritesOf: FavoritesOf, parent?: string) => favoritesOf(f.brokerType)?.sendTarget?.(f, parent) ?? null;

/** The send drawer's target of a templated queue: its family's variant of the queue. */
export function queueTarget(q: Model<'Queue'>, variantOf: (q: Model<'Queue'>) => string | undefined) {
  const variant = variantOf(q);
  return variant ? { variant, broker: q.brokerName ?? '', name: q.name ?? '', parent: q.parent || undefined } : null;
}
