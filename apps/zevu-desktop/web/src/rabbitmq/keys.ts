// Query keys of the RabbitMQ pages' reads: every key starts with all(), and
// a broker's with all(broker), so that either marks them stale at once.
export const rabbitmqKeys = {
  all: (broker?: string) => (broker === undefined ? (['rabbitmq'] as const) : (['rabbitmq', 'broker', broker] as const)),
};
