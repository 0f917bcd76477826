import { defineArea } from '../frame/manifest';
import { natsSharedMessage } from './sharedMessage';
import { natsFavorites } from './favorites';
import { natsDestination } from './destination';
import { natsStream } from './variants';
import { natsKeys } from './keys';
import { natsTexts } from './texts';

export default defineArea({
  id: 'nats',
  texts: natsTexts,
  keys: natsKeys,
  permission: 'canViewNatsBroker',
  family: {
    type: 'NATS',
    label: 'NATS',
    icon: { letters: 'N', color: '#27aae1' },
    register: () => import('./register'),
    sharedMessagePage: natsSharedMessage,
    favorites: natsFavorites,
    destination: natsDestination,
    variants: [natsStream],
    templated: () => natsStream.id,
    param: 'natsBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewNatsBroker' },
      { path: 'all-streams', label: 'menu.streams', permission: 'canViewNatsBrokerStreams' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewNatsBrokerConsumers' },
    ],
    // Paths below a menu entry's page are that section's sub-pages.
    pages: [
      { path: 'broker', page: () => import('./broker/BrokerPage') },
      { path: 'all-streams', page: () => import('./streams/StreamsPage') },
      { path: 'all-streams/:streamName/*', page: () => import('./stream/StreamPage') },
      { path: 'consumers', page: () => import('./consumers/ConsumersPage') },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'NATS' ? [natsKeys.all()] : []) },
});
