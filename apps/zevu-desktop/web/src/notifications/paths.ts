// What other areas may use of the notifications area: its address and the prefix of its query keys.
import { notificationsKeys } from './keys';

export const notificationsPaths = {
  root: '/ui/notifications',
};

export const notificationsKeyPrefix = notificationsKeys.all;
