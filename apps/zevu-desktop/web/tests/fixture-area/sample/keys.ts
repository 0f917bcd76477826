// Query keys of the fixture area: every key starts with all().
export const sampleKeys = {
  all: () => ['sample'] as const,
  list: () => [...sampleKeys.all(), 'list'] as const,
};
