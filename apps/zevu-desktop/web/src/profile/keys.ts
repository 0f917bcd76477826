// Query keys of the profile page's reads.
export const profileKeys = {
  all: () => ['profile'] as const,
};
