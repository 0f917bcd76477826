import { defineArea } from '../frame/manifest';
import { notificationsPaths } from './paths';
import { notificationsKeys } from './keys';
import { notificationsTexts } from './texts';

export default defineArea({
  id: 'notifications',
  texts: notificationsTexts,
  keys: notificationsKeys,
  permission: null,
  links: { notifications: notificationsPaths.root },
  routes: [
    { path: 'ui/notifications', page: () => import('./NotificationsPage') },
  ],
  header: { notifications: () => import('./Bell') },
  staleOn: { NOTIFICATION: () => [notificationsKeys.list()] },
});
