// Query keys of the notification list's and the action history's reads.
export const notificationsKeys = {
  all: () => ['notifications'] as const,
  list: () => [...notificationsKeys.all(), 'list'] as const,
  actions: () => [...notificationsKeys.all(), 'actions'] as const,
};
