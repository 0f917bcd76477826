import { defineArea } from '../frame/manifest';
import { tarantoolFavorites } from './favorites';
import { tarantoolDestination } from './destination';
import { tarantoolKeys } from './keys';
import { tarantoolTexts } from './texts';

export default defineArea({
  id: 'tarantool',
  texts: tarantoolTexts,
  keys: tarantoolKeys,
  permission: 'canViewTarantoolBroker',
  family: {
    type: 'TARANTOOL',
    label: 'Tarantool',
    icon: { letters: 'T', color: '#e32636' },
    register: () => import('./register'),
    favorites: tarantoolFavorites,
    destination: tarantoolDestination,
    param: 'tarantoolBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewTarantoolBroker' },
      { path: 'space', label: 'menu.spaces', permission: 'canViewTarantoolBroker' },
      { path: 'queues', label: 'menu.queues', permission: 'canViewTarantoolQueues' },
    ],
    pages: [
      { path: 'broker', page: () => import('./overview/OverviewPage') },
      { path: 'space', page: () => import('./spaces/SpacesPage') },
      { path: 'space/:spaceName/tuple', page: () => import('./spaces/TuplesPage') },
      { path: 'queues', page: () => import('./queues/QueuesPage') },
      { path: 'queues/:queueName/*', page: () => import('./queues/QueuePage') },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'TARANTOOL' ? [tarantoolKeys.all()] : []) },
});
