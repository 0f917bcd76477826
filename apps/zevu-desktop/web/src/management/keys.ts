// Query keys of the management pages' reads.
export const managementKeys = {
  all: () => ['management'] as const,
  groups: (query?: object) => [...managementKeys.all(), 'groups', ...(query ? [query] : [])] as const,
  users: () => [...managementKeys.all(), 'users'] as const,
  /** the brokers by type, for the groups' broker selector */
  brokerTree: () => [...managementKeys.all(), 'brokerTree'] as const,
};
