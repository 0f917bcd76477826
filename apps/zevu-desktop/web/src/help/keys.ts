// Query keys of the help pages' reads.
export const helpKeys = {
  all: () => ['help'] as const,
};
