// Query keys of the message templates' reads.
export const templatesKeys = {
  all: () => ['templates'] as const,
  /** the queues that templates are filed under */
  queues: () => [...templatesKeys.all(), 'queues'] as const,
};
