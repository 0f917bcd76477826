import { defineArea } from '../frame/manifest';
import { natsKeys } from './keys';
import { natsTexts } from './texts';

export default defineArea({
  id: 'nats',
  texts: natsTexts,
  keys: natsKeys,
  permission: 'canViewNatsBroker',
  family: {
    type: 'NATS',
    param: 'natsBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewNatsBroker' },
      { path: 'all-streams', label: 'menu.streams', permission: 'canViewNatsBrokerStreams' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewNatsBrokerConsumers' },
    ],
    pages: [{ path: 'all-streams', page: () => import('./StreamsPage') }],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'NATS' ? [natsKeys.all()] : []) },
});
