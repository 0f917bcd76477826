// What other areas may use of the fixture area: its address and the prefix of its query keys.
import { sampleKeys } from './keys';

export const samplePaths = {
  root: '/ui/sample',
};

export const sampleKeyPrefix = sampleKeys.all;
