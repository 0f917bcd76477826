// Query keys of the ActiveMQ Artemis pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const artemisKeys = {
  all: (broker?: string) => (broker === undefined ? (['artemis'] as const) : (['artemis', 'broker', broker] as const)),
};
