// Query keys of the broker list's reads. The sidebar's list and order are
// the frame's (the header search and the live channel read them too).
export const brokersKeys = {
  all: () => ['brokers'] as const,
  /** the management list: one page of it with its filter, or (without one) every page */
  management: (query?: object) => [...brokersKeys.all(), 'management', ...(query ? [query] : [])] as const,
};
