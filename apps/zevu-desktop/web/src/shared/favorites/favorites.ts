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

const REMOVED: Record<string, Partial<Record<FavoriteType, FavoriteKey>>> = {
  KAFKA: { TOPIC: 'removed.topic' },
  ARTEMIS: { ADDRESS: 'removed.address', QUEUE: 'removed.queue' },
  RABBITMQ: { QUEUE: 'removed.queue' },
  REDIS: { STREAM: 'removed.stream', GROUP: 'removed.group' },
  TARANTOOL: { SPACE: 'removed.space', QUEUE: 'removed.queue' },
  NATS: { STREAM: 'removed.stream' },
};

/** Text key of the success toast after removing a favourite of a family and type (undefined where no screen has one). */
export function removalText(brokerType: string | undefined, type: FavoriteType): FavoriteKey | undefined {
  if (type === 'COLLECTION') return 'removed.collection';
  return REMOVED[brokerType ?? '']?.[type];
}

export const COLLECTION_ADDED: FavoriteKey = 'added.collection';

/** Text key of the question asked before a favourite is removed, by family; it takes {{resourceName}}. */
export function removalQuestion(brokerType: string | undefined): FavoriteKey {
  switch (brokerType) {
    case 'ARTEMIS':
    case 'RABBITMQ':
    case 'TARANTOOL':
      return 'confirm.queue';
    case 'REDIS':
    case 'NATS':
      return 'confirm.stream';
    default:
      return 'confirm.topic';
  }
}
