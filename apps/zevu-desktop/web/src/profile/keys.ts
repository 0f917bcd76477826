// Query keys of the profile page's reads.
export const profileKeys = {
  all: () => ['profile'] as const,
  users: () => [...profileKeys.all(), 'users'] as const,
  profile: (id: number) => [...profileKeys.all(), 'profile', id] as const,
  templates: () => [...profileKeys.all(), 'templates'] as const,
  brokers: () => [...profileKeys.all(), 'brokers'] as const,
};
