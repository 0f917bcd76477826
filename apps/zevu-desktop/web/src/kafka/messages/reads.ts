// The message tab's first reads (the records of its search and the topic's
// serialisers), built the same way wherever they start: the click that opens
// the tab starts them, so that they run while the tab is drawn, and the tab
// takes those very reads over as its fresh read on opening.
import type { QueryClient } from '@tanstack/react-query';
import { getSerdes, getTopicMessages, type GetTopicMessagesParams } from '../../api/gen/operations';
import type { useUserSettings } from '../../shared/settings';
import { startedReads } from '../../shared/startedReads';
import { kafkaKeys } from '../keys';
import { messagesQuery, withMessageDefaults, type StoredKafkaSearch } from './address';

type Settings = Pick<ReturnType<typeof useUserSettings>, 'searchSettings'>;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The direction, seek type and depth the user last searched with. */
export function storedSearch(settings: Settings): StoredKafkaSearch {
  const kafka = isRecord(settings.searchSettings.kafkaSearchSettings) ? settings.searchSettings.kafkaSearchSettings : {};
  const depth = settings.searchSettings.searchDepth;
  return {
    seekDirection: typeof kafka.seekDirection === 'string' ? kafka.seekDirection : undefined,
    seekType: typeof kafka.seekType === 'string' ? kafka.seekType : undefined,
    searchDepth: typeof depth === 'number' ? depth : undefined,
  };
}

export const serdesRead = (cluster: string, topic: string) => ({
  queryKey: kafkaKeys.serdes(cluster, topic, 'DESERIALIZE'),
  queryFn: () => getSerdes({ clusterName: cluster, topicName: topic, use: 'DESERIALIZE' }),
  staleTime: 5 * 60_000,
});

export const messagesRead = (cluster: string, topic: string, query: GetTopicMessagesParams | null) => ({
  queryKey: kafkaKeys.messages(cluster, topic, query ?? {}),
  queryFn: ({ signal }: { signal: AbortSignal }) => getTopicMessages(query!, { signal }),
  gcTime: 60_000,
});

/** The searches started by a click for the tab it opens (a tab that never opened leaves its read to no later opening). */
export const startedSearches = startedReads(5000);

/**
 * The address search of the tab opened afresh: the defaults of `settings`.
 * A link that carries it opens the tab at its final address (the tab would
 * otherwise write them into the address, and draw itself again for that).
 */
export const openingSearch = (settings: Settings): URLSearchParams => withMessageDefaults(new URLSearchParams(), storedSearch(settings)) ?? new URLSearchParams();

/** Starts the reads of the tab opened by an address without a search, or with openingSearch(settings). */
export function startMessageReads(client: QueryClient, cluster: string, topic: string, settings: Settings): void {
  const query = messagesQuery(cluster, topic, openingSearch(settings), false);
  void client.prefetchQuery(serdesRead(cluster, topic));
  if (query === null) return;
  const read = messagesRead(cluster, topic, query);
  // A read of the same search still under way is the one the tab will show.
  if (client.getQueryState(read.queryKey)?.fetchStatus !== 'fetching') void client.fetchQuery({ ...read, staleTime: 0 }).catch(() => undefined);
  startedSearches.mark(read.queryKey);
}
