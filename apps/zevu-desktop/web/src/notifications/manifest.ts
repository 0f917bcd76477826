import { defineArea } from '../frame/manifest';
import { notificationsKeys } from './keys';
import { notificationsTexts } from './texts';

export default defineArea({
  id: 'notifications',
  texts: notificationsTexts,
  keys: notificationsKeys,
  permission: null,
  routes: [
    { path: 'ui/notifications', page: () => import('./NotificationsPage') },
    { path: 'ui/actions', screen: 'actions', title: 'actions' },
    { parent: 'management', path: 'all-users-actions', screen: 'management-all-users-actions', title: 'allActions' },
  ],
  header: { notifications: () => import('./Bell') },
  staleOn: { NOTIFICATION: () => [notificationsKeys.list()] },
});
