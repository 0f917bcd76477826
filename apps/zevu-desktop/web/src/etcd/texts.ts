// Texts of the etcd pages.
import { defineTexts, type Translation } from '../i18n';

const ru = { menu: { keys: 'Ключи', observers: 'Наблюдатели', roles: 'Роли', users: 'Пользователи' } };

const en: Translation<typeof ru> = { menu: { keys: 'Keys', observers: 'Watchers', roles: 'Roles', users: 'Users' } };

export const etcdTexts = defineTexts('etcd', ru, en);
