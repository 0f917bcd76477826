// Query keys of the dashboard's reads.
export const dashboardKeys = {
  all: () => ['dashboard'] as const,
  addresses: (broker: string) => [...dashboardKeys.all(), 'addresses', broker] as const,
  templatedQueues: () => [...dashboardKeys.all(), 'templatedQueues'] as const,
  scenarios: () => [...dashboardKeys.all(), 'scenarios'] as const,
  collections: () => [...dashboardKeys.all(), 'collections'] as const,
  requests: (collectionId: number) => [...dashboardKeys.all(), 'requests', collectionId] as const,
};
