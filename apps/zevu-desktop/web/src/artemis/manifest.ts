import { defineArea } from '../frame/manifest';
import { artemisSharedMessage } from './sharedMessage';
import { artemisFavorites } from './favorites';
import { artemisDestination } from './destination';
import { artemisQueue } from './variants';
import { artemisKeys } from './keys';
import { artemisTexts } from './texts';

export default defineArea({
  id: 'artemis',
  texts: artemisTexts,
  keys: artemisKeys,
  permission: 'canViewArtemisBroker',
  family: {
    type: 'ARTEMIS',
    label: 'ActiveMQ / Artemis',
    icon: { letters: 'A', color: '#b21f24' },
    register: () => import('./register'),
    sharedMessagePage: artemisSharedMessage,
    favorites: artemisFavorites,
    destination: artemisDestination,
    variants: [artemisQueue],
    templated: () => artemisQueue.id,
    param: 'artemisBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewArtemisBroker' },
      { path: 'all-addresses', label: 'menu.addresses', permission: 'canViewArtemisBrokerAddresses' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewArtemisBroker' },
    ],
    // Paths below a menu entry's page are that section's sub-pages.
    pages: [
      { path: 'broker', page: () => import('./broker/BrokerPage') },
      { path: 'broker/info/*', page: () => import('./broker/InfoPage') },
      { path: 'all-addresses', page: () => import('./addresses/AddressesPage') },
      { path: 'all-addresses/create-address', page: () => import('./addresses/CreateAddressPage') },
      { path: 'all-addresses/:addressName/all-queues', page: () => import('./queues/QueuesPage') },
      { path: 'all-addresses/:addressName/all-queues/create-queue', page: () => import('./queues/CreateQueuePage') },
      { path: 'all-addresses/:addressName/all-queues/:queueName/*', page: () => import('./queue/QueuePage') },
      { path: 'consumers', page: () => import('./broker/ConsumersPage') },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'ARTEMIS' ? [artemisKeys.all()] : []) },
});
