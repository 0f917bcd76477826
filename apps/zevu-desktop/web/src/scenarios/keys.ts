// Query keys of the scenario section's reads.
export const scenariosKeys = {
  all: () => ['scenarios'] as const,
  list: () => [...scenariosKeys.all(), 'list'] as const,
  groupList: () => [...scenariosKeys.all(), 'group'] as const,
  monitoring: () => [...scenariosKeys.all(), 'monitoring'] as const,
  one: (id: number) => [...scenariosKeys.all(), 'one', id] as const,
};
