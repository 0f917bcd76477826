// The one way every screen changes a favourite, and the reads of one.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { addFavorite, deleteFavorite, getAllBrokerAddressQueues, getFavorites, isFavorite } from '../api/gen/operations';
import { t } from '../i18n';
import { showSuccess } from '../frame/toast';
import { FAVORITE_STALE, favoriteKeys, favoriteQuery, type Favorite } from './favorites';

export function refreshFavoriteReads(qc: QueryClient) {
  for (const key of FAVORITE_STALE) void qc.invalidateQueries({ queryKey: key as unknown as unknown[] });
}

/** The favourites list, read again whenever a screen using it is shown. */
export function useFavorites() {
  return useQuery({ queryKey: favoriteKeys.list, queryFn: () => getFavorites() as Promise<Favorite[]>, refetchOnMount: 'always' });
}

/** Whether one resource is a favourite. */
export function useIsFavorite(f: Favorite, enabled = true) {
  return useQuery({
    queryKey: favoriteKeys.one(f),
    queryFn: async () => {
      const v = (await isFavorite(favoriteQuery(f) as never)) as unknown;
      return v === true || (typeof v === 'object' && v !== null && (v as { response?: unknown }).response === true);
    },
    enabled,
  });
}

export interface FavoriteChange {
  favorite: Favorite;
  /** true: remove it; false: add it */
  remove: boolean;
  /** text keys of the success toasts */
  addedText?: string;
  removedText?: string;
}

/**
 * Adds or removes a favourite: when the call starts and again when it
 * succeeds every read a favourite change affects is refreshed; on success
 * the caller's text is shown. A failure shows the common error toast.
 */
export function useFavoriteChange() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (c: FavoriteChange) => {
      refreshFavoriteReads(qc);
      const query = favoriteQuery(c.favorite) as never;
      if (c.remove) await deleteFavorite(query);
      else await addFavorite(query);
    },
    onSuccess: (_d, c) => {
      refreshFavoriteReads(qc);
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

/** What a favourite names, without the Artemis address lookup. */
export function resourceInfo(f: Favorite): ResourceInfo {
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
  if (f.brokerType === 'ARTEMIS') out.isArtemis = true;
  if (f.brokerType === 'KAFKA') out.isKafka = true;
  if (f.brokerType === 'REDIS') out.isRedis = true;
  if (out.isArtemis && out.isAddress) out.addressName = f.resourceName;
  return out;
}

/**
 * The resource a favourite names; for an Artemis queue also its address
 * (the favourite's own path, else the address whose queue list holds it)
 * and the queue names of that address.
 */
export function useResourceInfoByFavorite(f: Favorite) {
  const base = resourceInfo(f);
  const address = f.brokerType === 'ARTEMIS' ? (base.addressName ?? f.resourcePath) : undefined;
  const queues = useQuery({
    queryKey: ['favoriteFiltered', 'artemisAddressQueues', f.brokerName, address],
    queryFn: () => getAllBrokerAddressQueues({ brokerName: f.brokerName!, addressName: address! } as never) as Promise<unknown>,
    enabled: !!address && !!f.brokerName,
  });
  const data = queues.data as { queues?: { name?: string }[] } | { name?: string }[] | undefined;
  const list = Array.isArray(data) ? data : (data?.queues ?? []);
  const names = list.map((q) => q.name).filter((n): n is string => !!n);
  const info: ResourceInfo = { ...base };
  if (address) info.addressName = address;
  if (names.length) info.queuesNames = names;
  return info;
}
