// The addresses of the Tarantool pages, built in one place.
import { brokerPage } from '../live/frameChannel';

const enc = encodeURIComponent;

export const tarantoolPaths = {
  broker: (b: string) => brokerPage(b, 'TARANTOOL'),
  overview: (b: string) => `${tarantoolPaths.broker(b)}/broker`,
  spaces: (b: string) => `${tarantoolPaths.broker(b)}/space`,
  tuples: (b: string, space: string) => `${tarantoolPaths.spaces(b)}/${enc(space)}/tuple`,
  queues: (b: string) => `${tarantoolPaths.broker(b)}/queues`,
  queue: (b: string, q: string, tab?: 'overview' | 'tasks') => `${tarantoolPaths.queues(b)}/${enc(q)}${tab === 'tasks' ? '/tasks' : ''}`,
};
