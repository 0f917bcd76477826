import { defineArea } from '../frame/manifest';
import { etcdKeys } from './keys';
import { etcdTexts } from './texts';

export default defineArea({
  id: 'etcd',
  texts: etcdTexts,
  keys: etcdKeys,
  permission: 'canViewEtcdBroker',
  family: {
    type: 'ETCD',
    label: 'ETCD',
    icon: { letters: 'E', color: '#419eda' },
    register: () => import('./register'),
    param: 'etcdBrokerName',
    menu: [
      { path: 'keys', label: 'menu.keys', permission: 'canViewEtcdKeys' },
      { path: 'observers', label: 'menu.observers', permission: 'canViewEtcdObservers' },
      { path: 'roles', label: 'menu.roles', permission: 'canViewEtcdRoles' },
      { path: 'users', label: 'menu.users', permission: 'canViewEtcdUsers' },
    ],
    pages: [
      { path: 'keys', page: () => import('./KeysPage') },
      { path: 'observers', page: () => import('./WatchersPage') },
      { path: 'roles', page: () => import('./RolesPage') },
      { path: 'users', page: () => import('./UsersPage') },
    ],
  },
});
