import { defineArea } from '../frame/manifest';
import { redisSharedMessage } from './sharedMessage';
import { redisFavorites } from './favorites';
import { redisDestination } from './destination';
import { redisGroup } from './variants';
import { redisKeys } from './keys';
import { redisTexts } from './texts';

export default defineArea({
  id: 'redis',
  texts: redisTexts,
  keys: redisKeys,
  permission: 'canViewRedisBroker',
  family: {
    type: 'REDIS',
    label: 'Redis',
    icon: { letters: 'Rd', color: '#d82c20' },
    register: () => import('./register'),
    sharedMessagePage: redisSharedMessage,
    favorites: redisFavorites,
    destination: redisDestination,
    variants: [redisGroup],
    templated: () => redisGroup.id,
    param: 'redisBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewRedisBroker' },
      { path: 'all-streams', label: 'menu.streams', permission: 'canViewRedisBrokerStreams' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewRedisBrokerConsumers' },
      { path: 'keys', label: 'menu.keys', permission: 'canViewRedisBrokerKeys' },
    ],
    pages: [
      { path: 'broker', page: () => import('./overview/OverviewPage') },
      { path: 'broker/info', page: () => import('./overview/ConfigPage') },
      { path: 'broker/info/:section', page: () => import('./overview/ConfigPage') },
      { path: 'keys', page: () => import('./keys/KeysPage') },
      { path: 'all-streams', page: () => import('./streams/StreamsPage') },
      { path: 'all-streams/:streamName/all-groups', page: () => import('./streams/GroupsPage') },
      { path: 'all-streams/:streamName/all-groups/:groupName', page: () => import('./streams/GroupPage') },
      { path: 'all-streams/:streamName/all-groups/:groupName/:tab', page: () => import('./streams/GroupPage') },
      { path: 'consumers', page: () => import('./streams/ConsumersPage') },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'REDIS' ? [redisKeys.all()] : []) },
});
