import { ClusterOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { brokersPaths } from './paths';
import { keys } from '../live/queryKeys';
import { brokersKeys } from './keys';
import { brokersTexts } from './texts';

export default defineArea({
  id: 'brokers',
  texts: brokersTexts,
  keys: brokersKeys,
  permission: 'canViewBrokers',
  menu: { to: brokersPaths.root, icon: ClusterOutlined, label: 'menu', guide: 'sidebar-brokers' },
  links: { brokers: brokersPaths.root, broker: brokersPaths.broker },
  routes: [
    // The families' pages go below this route (their manifests' `family`).
    { path: 'ui/brokers', id: 'brokers', page: () => import('./BrokerArea') },
    { parent: 'management', path: 'brokers-list', page: () => import('./ManagementBrokers') },
  ],
  staleOn: { BROKERS_CHANGED: () => [brokersKeys.management(), keys.brokers, keys.brokersOrder] },
});
