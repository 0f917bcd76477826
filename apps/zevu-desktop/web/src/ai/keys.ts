// Query keys of the AI settings' reads.
export const aiKeys = {
  all: () => ['ai'] as const,
};
