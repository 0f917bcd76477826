// Query keys of the parameters' reads; every key starts with all().
export const paramsKeys = {
  all: () => ['params'] as const,
  global: () => ['params', 'global'] as const,
  collections: () => ['params', 'collections'] as const,
  requests: (collectionId: number) => ['params', 'requests', collectionId] as const,
  excelServed: () => ['params', 'excelServed'] as const,
};
