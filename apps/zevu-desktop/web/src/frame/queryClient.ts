import { MutationCache, QueryCache, QueryClient } from '@tanstack/react-query';
import { isForbidden } from '../api/errors';
import { isResponseError } from '../api/runtime';
import { showAnswerError, showFailure } from '../shared/toast';

declare module '@tanstack/react-query' {
  interface Register {
    /** silent: the reader shows failures itself; frame: a read of the menu or header, whose 403 is shown as a toast */
    queryMeta: { silent?: boolean; frame?: boolean };
    mutationMeta: { silent?: boolean };
  }
}

/** The one cache of backend reads, with the defaults every screen shares. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    queryCache: new QueryCache({
      onError: (e, query) => {
        if (query.meta?.silent) return;
        if (!isForbidden(e)) void showFailure(e);
        else if (query.meta?.frame && isResponseError(e)) void showAnswerError(e.response);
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
        throwOnError: (e, query) => isForbidden(e) && !query.meta?.frame,
      },
      mutations: {
        retry: false,
        throwOnError: (e) => isForbidden(e),
      },
    },
  });
}

export const queryClient = createQueryClient();
