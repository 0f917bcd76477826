// What other areas may use of the etcd pages: their address and the prefix of the query keys.
import { brokersPaths } from '../brokers/paths';
import { etcdKeys } from './keys';

export const etcdPaths = {
  broker: (b: string) => brokersPaths.broker('ETCD', b),
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const etcdKeyPrefix = etcdKeys.all;
