// Query keys of the notification list's reads.
export const notificationsKeys = {
  all: () => ['notifications'] as const,
  list: () => [...notificationsKeys.all(), 'list'] as const,
  page: (query: Record<string, unknown>) => [...notificationsKeys.list(), query] as const,
  users: () => [...notificationsKeys.all(), 'users'] as const,
};
