// Query keys of the database connections' reads.
export const databasesKeys = {
  all: () => ['databases'] as const,
};
