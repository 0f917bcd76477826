// Favourites: the record, how its five fields travel, the reads a change
// makes stale, and the texts of a removal.
export type FavoriteType = 'QUEUE' | 'SPACE' | 'ADDRESS' | 'TOPIC' | 'STREAM' | 'GROUP' | 'CHANNEL' | 'COLLECTION' | 'SCENARIO';

export interface Favorite {
  type: FavoriteType;
  resourceName: string;
  brokerName?: string;
  brokerType?: string;
  resourcePath?: string;
}

const FIELDS = ['type', 'resourceName', 'brokerName', 'brokerType', 'resourcePath'] as const;

/** The query of the four favourites operations: `type` and `resourceName` always, the others when set. */
export function favoriteQuery(f: Favorite): Record<string, string> {
  const out: Record<string, string> = { type: f.type, resourceName: f.resourceName };
  for (const k of ['brokerName', 'brokerType', 'resourcePath'] as const) {
    const v = f[k];
    if (v !== undefined && v !== null && v !== '') out[k] = v;
  }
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
};

/**
 * Every read a favourite change makes stale, by key prefix: the list, each
 * IsFavorite answer, the broker resource lists filtered by favourites, the
 * scenario and collection lists and the Tarantool space and queue lists.
 * Screens that list such resources put one of these prefixes first in their keys.
 */
export const FAVORITE_STALE: readonly (readonly string[])[] = [
  favoriteKeys.list,
  favoriteKeys.isFavorite,
  ['favoriteFiltered'],
  ['getScenarios'],
  ['getGroupScenarios'],
  ['getCollections'],
  ['getAllSpaces'],
  ['getQueues'],
];

const REMOVED: Record<string, Partial<Record<FavoriteType, string>>> = {
  KAFKA: { TOPIC: 'favorites.removed.topic' },
  ARTEMIS: { ADDRESS: 'favorites.removed.address', QUEUE: 'favorites.removed.queue' },
  RABBITMQ: { QUEUE: 'favorites.removed.queue' },
  REDIS: { STREAM: 'favorites.removed.stream', GROUP: 'favorites.removed.group' },
  TARANTOOL: { SPACE: 'favorites.removed.space', QUEUE: 'favorites.removed.queue' },
  NATS: { STREAM: 'favorites.removed.stream' },
};

/** Text key of the success toast after removing a favourite of a family and type (undefined where no screen has one). */
export function removalText(brokerType: string | undefined, type: FavoriteType): string | undefined {
  if (type === 'COLLECTION') return 'favorites.removed.collection';
  return REMOVED[brokerType ?? '']?.[type];
}

export const COLLECTION_ADDED = 'favorites.added.collection';

/** Text key of the question asked before a favourite is removed, by family; it takes {{resourceName}}. */
export function removalQuestion(brokerType: string | undefined): string {
  switch (brokerType) {
    case 'ARTEMIS':
    case 'RABBITMQ':
    case 'TARANTOOL':
      return 'favorites.confirm.queue';
    case 'REDIS':
    case 'NATS':
      return 'favorites.confirm.stream';
    default:
      return 'favorites.confirm.topic';
  }
}
