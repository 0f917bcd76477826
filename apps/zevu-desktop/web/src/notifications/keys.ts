// Query keys of the notification list's and the action history's reads.
export const notificationsKeys = {
  all: () => ['notifications'] as const,
  list: () => [...notificationsKeys.all(), 'list'] as const,
  page: (query: Record<string, unknown>) => [...notificationsKeys.list(), query] as const,
  actions: () => [...notificationsKeys.all(), 'actions'] as const,
  actionPage: (query: Record<string, unknown>) => [...notificationsKeys.actions(), query] as const,
  users: () => [...notificationsKeys.all(), 'users'] as const,
};
