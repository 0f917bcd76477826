// Query keys of the scenario section's reads.
export const scenariosKeys = {
  all: () => ['scenarios'] as const,
  list: () => [...scenariosKeys.all(), 'list'] as const,
  groupList: () => [...scenariosKeys.all(), 'group'] as const,
  monitoring: () => [...scenariosKeys.all(), 'monitoring'] as const,
  one: (id: number) => [...scenariosKeys.all(), 'one', id] as const,
  /** one node of the tree: "Все" (groupId 0) or a group, with the search and the favourites flag */
  node: (groupId: number, search: string, onlyFavorites: boolean) => [...scenariosKeys.list(), { groupId, search, onlyFavorites }] as const,
  history: (scenarioId: number) => [...scenariosKeys.all(), 'history', scenarioId] as const,
  historyPage: (scenarioId: number, query: Record<string, unknown>) => [...scenariosKeys.history(scenarioId), query] as const,
  versions: (scenarioId: number) => [...scenariosKeys.all(), 'versions', scenarioId] as const,
  versionsPage: (scenarioId: number, page: number, perPage: number) => [...scenariosKeys.versions(scenarioId), { page, perPage }] as const,
  schedules: (scenarioId: number) => [...scenariosKeys.all(), 'schedules', scenarioId] as const,
  monitoringTable: (query: Record<string, unknown>) => [...scenariosKeys.monitoring(), 'table', query] as const,
  chart: (n: 1 | 2 | 3) => [...scenariosKeys.monitoring(), 'chart', n] as const,
};
