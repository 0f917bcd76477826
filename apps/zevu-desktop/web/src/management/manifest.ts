import { SettingOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { managementPaths } from './paths';
import { managementKeys } from './keys';
import { managementTexts } from './texts';

export default defineArea({
  id: 'management',
  texts: managementTexts,
  keys: managementKeys,
  permission: ['canViewUsersActionsHistory', 'canViewBrokersList'],
  menu: { to: managementPaths.root, icon: SettingOutlined, label: 'menu', guide: 'sidebar-management' },
  links: { management: managementPaths.root },
  routes: [
    {
      // Its tabs' pages come from the broker list and this area (the groups and all users' actions).
      path: 'ui/management',
      id: 'management',
      page: () => import('./Management'),
      children: [
        { index: true, redirect: 'brokers-list' },
        { path: 'management-groups', page: () => import('./Groups') },
        { path: 'all-users-actions', page: () => import('./AllActions') },
      ],
    },
    { path: 'ui/actions', page: () => import('./RecentActions') },
  ],
  staleOn: { BROKERS_CHANGED: () => [managementKeys.brokerTree()] },
});
