import { defineArea } from '../frame/manifest';
import { artemisKeys } from './keys';
import { artemisTexts } from './texts';

export default defineArea({
  id: 'artemis',
  texts: artemisTexts,
  keys: artemisKeys,
  permission: 'canViewArtemisBroker',
  family: {
    type: 'ARTEMIS',
    param: 'artemisBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewArtemisBroker' },
      { path: 'all-addresses', label: 'menu.addresses', permission: 'canViewArtemisBrokerAddresses' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewArtemisBroker' },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'ARTEMIS' ? [artemisKeys.all()] : []) },
});
