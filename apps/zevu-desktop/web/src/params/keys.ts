// Query keys of the parameters' reads.
export const paramsKeys = {
  all: () => ['params'] as const,
};
