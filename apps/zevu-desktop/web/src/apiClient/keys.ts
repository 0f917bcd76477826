// Query keys of the API client's reads: marking `all()` stale refreshes the
// whole area, `collections()` every collection list and folder.
export const apiClientKeys = {
  all: () => ['apiClient'] as const,
  collections: () => [...apiClientKeys.all(), 'collections'] as const,
  collectionList: (type: string | null) => [...apiClientKeys.collections(), 'list', type ?? 'ALL'] as const,
  folder: (collectionId: number, folderId: number, showInternal: boolean) => [...apiClientKeys.collections(), 'folder', collectionId, folderId, showInternal] as const,
  folders: (collectionId: number) => [...apiClientKeys.collections(), 'folder', collectionId] as const,
  responses: (requestId: number) => [...apiClientKeys.all(), 'responses', requestId] as const,
  request: (id: number) => [...apiClientKeys.all(), 'request', id] as const,
  response: (id: number) => [...apiClientKeys.all(), 'response', id] as const,
  users: () => [...apiClientKeys.all(), 'users'] as const,
  graphqlSchema: (key: string) => [...apiClientKeys.all(), 'graphql-schema', key] as const,
  grpcMethods: (source: unknown) => [...apiClientKeys.all(), 'grpc-methods', source ?? 'none'] as const,
  grpcProto: (id: number) => [...apiClientKeys.all(), 'grpc-proto', id] as const,
};
