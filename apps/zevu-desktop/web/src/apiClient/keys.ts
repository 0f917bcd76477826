// Query keys of the API client's reads.
export const apiClientKeys = {
  all: () => ['apiClient'] as const,
  collections: () => [...apiClientKeys.all(), 'collections'] as const,
};
