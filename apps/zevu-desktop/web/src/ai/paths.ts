// What other areas may use of the AI area: its addresses and the prefix of its query keys.
import { aiKeys } from './keys';

export const aiPaths = {
  settings: '/ui/ai-settings',
};

export const aiKeyPrefix = aiKeys.all;
