// Query keys of the dashboard's reads.
export const dashboardKeys = {
  all: () => ['dashboard'] as const,
};
