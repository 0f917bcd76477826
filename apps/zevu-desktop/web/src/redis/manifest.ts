import { defineArea } from '../frame/manifest';
import { redisKeys } from './keys';
import { redisTexts } from './texts';

export default defineArea({
  id: 'redis',
  texts: redisTexts,
  keys: redisKeys,
  permission: 'canViewRedisBroker',
  family: {
    type: 'REDIS',
    param: 'redisBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewRedisBroker' },
      { path: 'all-streams', label: 'menu.streams', permission: 'canViewRedisBrokerStreams' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewRedisBrokerConsumers' },
      { path: 'keys', label: 'menu.keys', permission: 'canViewRedisBrokerKeys' },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'REDIS' ? [redisKeys.all()] : []) },
});
