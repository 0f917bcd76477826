// The GraphQL panel's reads.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { getGraphQLSchema } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { withBackendText } from '../api';
import { apiClientKeys } from '../keys';

/** What the schema is asked from: the address, its headers and authorisation (as the form holds them). */
export interface SchemaTarget {
  url: string;
  headers: Model<'GraphQlIntrospectionRequestDto'>['headers'];
  authorization: Model<'GraphQlIntrospectionRequestDto'>['authorization'];
}

/**
 * The server's schema by introspection, read once for five minutes and kept
 * for thirty under `key` (the target's own); a stored request's id lets the
 * backend fill its stored secrets. A failure carries the backend's words.
 */
export function useGraphQlSchema(key: string, target: SchemaTarget | null, requestId: number | undefined, enabled: boolean) {
  return useQuery({
    queryKey: apiClientKeys.graphqlSchema(key),
    queryFn: async () => {
      if (!target) throw new Error('no address');
      return withBackendText(
        getGraphQLSchema({ graphQlIntrospectionRequestDto: { ...target, ...(requestId && requestId > 0 ? { requestId } : {}) } }),
      );
    },
    enabled: !!target?.url && enabled,
    staleTime: 5 * 60_000,
    gcTime: 30 * 60_000,
    retry: false,
    placeholderData: keepPreviousData,
  });
}
