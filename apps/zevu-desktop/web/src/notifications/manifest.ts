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
  ],
  header: { notifications: () => import('./Bell') },
  staleOn: { NOTIFICATION: () => [notificationsKeys.list()] },
});
