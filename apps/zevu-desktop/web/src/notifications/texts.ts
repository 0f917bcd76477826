// Texts of the notifications and the action history.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'Уведомления',
  actions: 'Недавние действия',
  allActions: 'Управление',
};

const en: Translation<typeof ru> = {
  title: 'Notifications',
  actions: 'Recent actions',
  allActions: 'Management',
};

export const notificationsTexts = defineTexts('notifications', ru, en);
