import { SettingOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { managementKeys } from './keys';
import { managementTexts } from './texts';

export default defineArea({
  id: 'management',
  texts: managementTexts,
  keys: managementKeys,
  permission: ['canViewUsersActionsHistory', 'canViewBrokersList'],
  menu: { to: '/ui/management', icon: SettingOutlined, label: 'menu' },
  routes: [
    {
      // Its tabs' pages come from the broker list, the action history and this area.
      path: 'ui/management',
      id: 'management',
      page: () => import('./Management'),
      children: [
        { index: true, redirect: 'brokers-list' },
        { path: 'management-groups', page: () => import('./Groups') },
      ],
    },
  ],
  staleOn: { BROKERS_CHANGED: () => [managementKeys.brokerTree()] },
});
