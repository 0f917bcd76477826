// Favourites: the record, how its five fields travel, the reads a change
// makes stale, and the texts of a removal.
import type { Model } from '../../api/models';
import type { IsFavoriteParams } from '../../api/gen/operations';
import type { KeyOf } from '../../i18n';
import type { favoriteTexts } from './texts';

export type FavoriteType = Model<'FavoriteType'>;

/** One favourite as the four favourites operations name it. */
export type Favorite = IsFavoriteParams;

type FavoriteKey = KeyOf<typeof favoriteTexts>;

const FIELDS = ['type', 'resourceName', 'brokerName', 'brokerType', 'resourcePath'] as const;

/** The query of the four favourites operations: `type` and `resourceName` always, the others when set. */
export function favoriteQuery(f: Favorite): Favorite {
  const out: Favorite = { type: f.type, resourceName: f.resourceName };
  if (f.brokerName) out.brokerName = f.brokerName;
  if (f.brokerType) out.brokerType = f.brokerType;
  if (f.resourcePath) out.resourcePath = f.resourcePath;
  return out;
}

/** Two favourites are the same when all five fields are equal (an unset field equals an empty one). */
export function sameFavorite(a: Partial<Favorite>, b: Partial<Favorite>): boolean {
  return FIELDS.every((k) => (a[k] ?? '') === (b[k] ?? ''));
}

/** Cache keys of the favourites reads. */
export const favoriteKeys = {
  list: ['getFavorites'] as const,
  isFavorite: ['isFavorite'] as const,
  one: (f: Favorite) => ['isFavorite', favoriteQuery(f)] as const,
  /** the queues of an Artemis address a favourite names */
  addressQueues: ['favoriteAddressQueues'] as const,
};

/**
 * The favourites' own reads a change makes stale: the list, each IsFavorite
 * answer and the address queues of a favourite. The lists that show stars say in their area's manifest
 * (`staleOn.FAVORITES_CHANGED`) which of their reads a change makes stale.
 */
export const FAVORITE_STALE: readonly (readonly string[])[] = [favoriteKeys.list, favoriteKeys.isFavorite, favoriteKeys.addressQueues];

/** What a resource is, in the favourites' words (its texts: "removed.<word>", "confirm.<word>"). */
export type FavoriteWord = 'topic' | 'queue' | 'address' | 'stream' | 'group' | 'space';

/** A favourite as the favourites list answers it. */
export type StoredFavorite = Model<'Favorite'>;

/** A child of a broker in the dashboard's tree (a topic, address, stream, queue or space) and the resources below it. */
export interface FavoriteChild {
  key: string;
  name: string;
  /** the child's own favourite (none for an address listed only for its queues) */
  favorite?: StoredFavorite;
  resources: StoredFavorite[];
}

/** Each favourite of the kinds a child of its own, itself its one resource. */
export const oneEach = (favs: readonly StoredFavorite[], kinds: readonly FavoriteType[], prefix: string): FavoriteChild[] =>
  favs.filter((f) => !!f.type && kinds.includes(f.type)).map((f) => ({ key: `${prefix}:${f.type}:${f.resourceName}`, name: f.resourceName ?? '', favorite: f, resources: [f] }));

/** What a broker family's favourites are, and where each leads; kept in the family's folder. */
export interface FamilyFavorites {
  /** the word of each kind of favourite its screens star */
  kinds: Partial<Record<FavoriteType, FavoriteWord>>;
  /** the word of the question asked before one is removed */
  question: Extract<FavoriteWord, 'queue' | 'stream' | 'topic'>;
  /** the page a favourite opens (an Artemis queue's address as `parent`); none where there is none */
  page: (f: StoredFavorite, parent?: string) => string | null;
  /** the dashboard tree's children of one broker's favourites; `held`: what `holds` read of the broker */
  tree: (favs: readonly StoredFavorite[], held: readonly { name: string; holds: readonly string[] }[]) => FavoriteChild[];
  /** the broker's resources that hold others (an Artemis broker's addresses and their queues), read for the tree */
  holds?: (broker: string) => Promise<{ name: string; holds: readonly string[] }[]>;
  /** the send drawer's target of a favourite (its variant's name); none where nothing is sent from it */
  sendTarget?: (f: StoredFavorite, parent?: string) => { variant: string; broker: string; name: string; parent?: string } | null;
  /** empties the resource of a favourite ("Очистить топик"); none where the family offers no such thing */
  clear?: (f: StoredFavorite) => Promise<unknown>;
  /** the prefix of the query keys of one broker's reads of the family (marked stale after a clear) */
  brokerKeys?: (broker: string) => readonly unknown[];
  /** whether the header search lists a favourite; every one without it */
  searched?: (f: { type?: string; resourcePath?: string }) => boolean;
  /** what `resourceInfo` says of the family (its flag; an Artemis address's name) and the address whose queues it looks up */
  info?: (f: Favorite) => { flags: Partial<Record<'isArtemis' | 'isKafka' | 'isRedis', true>>; addressName?: string; lookUp?: string };
}

/** Text key of the success toast after removing a favourite of a family and type (undefined where no screen has one). */
export function removalText(family: FamilyFavorites | undefined, type: FavoriteType): FavoriteKey | undefined {
  if (type === 'COLLECTION') return 'removed.collection';
  const word = family?.kinds[type];
  return word ? `removed.${word}` : undefined;
}

export const COLLECTION_ADDED: FavoriteKey = 'added.collection';

/** Text key of the question asked before a favourite is removed, by family; it takes {{resourceName}}. */
export function removalQuestion(family: FamilyFavorites | undefined): FavoriteKey {
  return `confirm.${family?.question ?? 'topic'}`;
}
