import { MutationCache, QueryCache, QueryClient } from '@tanstack/react-query';
import { isForbidden } from '../api/errors';
import { showFailure } from './toast';

declare module '@tanstack/react-query' {
  interface Register {
    queryMeta: { silent?: boolean };
    mutationMeta: { silent?: boolean };
  }
}

/** The one cache of backend reads, with the defaults every screen shares. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({
      onError: (e, query) => {
        if (!query.meta?.silent && !isForbidden(e)) void showFailure(e);
      },
    }),
    mutationCache: new MutationCache({
      onError: (e, _v, _c, mutation) => {
        if (!mutation.meta?.silent && !isForbidden(e)) void showFailure(e);
      },
    }),
    defaultOptions: {
      queries: {
        retry: false,
        staleTime: 30_000,
        gcTime: 5 * 60_000,
        refetchOnMount: false,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        refetchIntervalInBackground: false,
        throwOnError: (e) => isForbidden(e),
      },
      mutations: {
        retry: false,
        throwOnError: (e) => isForbidden(e),
      },
    },
  });
}

export const queryClient = createQueryClient();
