import { defineArea } from '../frame/manifest';
import { templatesKeys } from './keys';
import { templatesTexts } from './texts';

// Templates and the send drawer have no address of their own: the broker pages and the dashboard show them.
export default defineArea({
  id: 'templates',
  texts: templatesTexts,
  keys: templatesKeys,
  permission: null,
  staleOn: { BROKERS_CHANGED: () => [templatesKeys.queues()] },
});
