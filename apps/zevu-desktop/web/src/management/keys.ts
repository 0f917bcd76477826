// Query keys of the management pages' and the action history's reads.
export const managementKeys = {
  all: () => ['management'] as const,
  groups: (query?: object) => [...managementKeys.all(), 'groups', ...(query ? [query] : [])] as const,
  users: () => [...managementKeys.all(), 'users'] as const,
  /** the brokers by type, for the groups' broker selector */
  brokerTree: () => [...managementKeys.all(), 'brokerTree'] as const,
  /** the user's own actions, one read per query */
  actions: (query?: object) => [...managementKeys.all(), 'actions', ...(query ? [query] : [])] as const,
  /** all users' actions, one read per query and list of users */
  allActions: (query?: object, users?: readonly object[]) => [...managementKeys.all(), 'allActions', ...(query ? [query, users ?? []] : [])] as const,
};
