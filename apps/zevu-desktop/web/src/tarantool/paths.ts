// What other areas may use of the Tarantool pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { tarantoolKeys } from './keys';

const enc = encodeURIComponent;

export const tarantoolPaths = {
  broker: (b: string) => brokersPaths.broker('TARANTOOL', b),
  overview: (b: string) => `${tarantoolPaths.broker(b)}/broker`,
  spaces: (b: string) => `${tarantoolPaths.broker(b)}/space`,
  tuples: (b: string, space: string) => `${tarantoolPaths.spaces(b)}/${enc(space)}/tuple`,
  queues: (b: string) => `${tarantoolPaths.broker(b)}/queues`,
  queue: (b: string, q: string, tab?: 'overview' | 'tasks') => `${tarantoolPaths.queues(b)}/${enc(q)}${tab === 'tasks' ? '/tasks' : ''}`,
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const tarantoolKeyPrefix = tarantoolKeys.all;
