// The one way every screen changes a favourite, and the reads of one.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { addFavorite, deleteFavorite, getAllBrokerAddressQueues, getFavorites, isFavorite } from '../../api/gen/operations';
import { readAnew, useMarkStale } from '../../live/stale';
import { showSuccess } from '../toast';
import { textOf, type KeyOf } from '../../i18n';
import { FAVORITE_STALE, favoriteKeys, favoriteQuery, type FamilyFavorites, type Favorite } from './favorites';
import { favoriteTexts } from './texts';

const t = textOf(favoriteTexts);

/** Marks stale every read a favourite change affects: the favourites' own and those the areas name. */
function useRefreshFavoriteReads() {
  const qc = useQueryClient();
  const markStale = useMarkStale();
  return (f: Favorite) => {
    void readAnew(qc, ...FAVORITE_STALE);
    markStale({ type: 'FAVORITES_CHANGED', payload: { brokerType: f.brokerType } });
  };
}

/** The favourites list, read again whenever a screen using it is shown. */
export function useFavorites() {
  return useQuery({ queryKey: favoriteKeys.list, queryFn: () => getFavorites(), refetchOnMount: 'always' });
}

/** Whether one resource is a favourite. */
export function useIsFavorite(f: Favorite, enabled = true) {
  return useQuery({
    queryKey: favoriteKeys.one(f),
    queryFn: async () => (await isFavorite(favoriteQuery(f)))?.response === true,
    enabled,
  });
}

export interface FavoriteChange {
  favorite: Favorite;
  /** true: remove it; false: add it */
  remove: boolean;
  /** text keys of the success toasts */
  addedText?: KeyOf<typeof favoriteTexts>;
  removedText?: KeyOf<typeof favoriteTexts>;
}

/**
 * Adds or removes a favourite: when the call starts and again when it
 * succeeds every read a favourite change affects is refreshed; on success
 * the caller's text is shown. A failure shows the common error toast.
 */
export function useFavoriteChange() {
  const refresh = useRefreshFavoriteReads();
  return useMutation({
    mutationFn: async (c: FavoriteChange) => {
      refresh(c.favorite);
      const query = favoriteQuery(c.favorite);
      if (c.remove) await deleteFavorite(query);
      else await addFavorite(query);
    },
    onSuccess: (_d, c) => {
      refresh(c.favorite);
      const text = c.remove ? c.removedText : c.addedText;
      if (text) showSuccess(t(text));
    },
  });
}

export interface ResourceInfo {
  brokerName?: string;
  isQueue?: true;
  isAddress?: true;
  isTopic?: true;
  isStream?: true;
  isArtemis?: true;
  isKafka?: true;
  isRedis?: true;
  queueName?: string;
  streamName?: string;
  addressName?: string;
  queuesNames?: string[];
}

/** What a favourite names, without the Artemis address lookup; `info`: what its family says of it. */
export function resourceInfo(f: Favorite, info?: FamilyFavorites['info']): ResourceInfo {
  const out: ResourceInfo = { brokerName: f.brokerName };
  if (f.type === 'QUEUE') {
    out.isQueue = true;
    out.queueName = f.resourceName;
  }
  if (f.type === 'ADDRESS') out.isAddress = true;
  if (f.type === 'TOPIC') out.isTopic = true;
  if (f.type === 'STREAM') {
    out.isStream = true;
    out.streamName = f.resourceName;
  }
  const family = info?.(f);
  Object.assign(out, family?.flags);
  if (family?.addressName) out.addressName = family.addressName;
  return out;
}

/**
 * The resource a favourite names; for an Artemis queue also its address
 * (the favourite's own path, else the address whose queue list holds it)
 * and the queue names of that address.
 */
export function useResourceInfoByFavorite(f: Favorite, family: FamilyFavorites | undefined) {
  const base = resourceInfo(f, family?.info);
  const address = family?.info?.(f).lookUp;
  const broker = f.brokerName;
  const queues = useQuery({
    queryKey: [...favoriteKeys.addressQueues, broker, address],
    queryFn: () => getAllBrokerAddressQueues({ brokerName: broker ?? '', addressName: address ?? '' }),
    enabled: !!address && !!broker,
  });
  const names = (queues.data?.queues ?? []).map((q) => q.name).filter((n): n is string => !!n);
  const info: ResourceInfo = { ...base };
  if (address) info.addressName = address;
  if (names.length) info.queuesNames = names;
  return info;
}
