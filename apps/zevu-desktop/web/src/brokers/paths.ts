// What other areas may use of the broker area: its addresses and the prefix
// of its query keys. A family's pages lie below its broker's own page.
import { brokersKeys } from './keys';

const root = '/ui/brokers';

export const brokersPaths = {
  root,
  /** a broker's own page, below its family's route (the family's type: "NATS") */
  broker: (familyType: string, name: string) => `${root}/${familyType.toLowerCase()}/${encodeURIComponent(name)}`,
};

export const brokersKeyPrefix = brokersKeys.all;
