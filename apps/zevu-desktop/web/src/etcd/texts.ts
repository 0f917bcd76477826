// Texts of the etcd pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: { keys: 'Ключи', observers: 'Наблюдатели', roles: 'Роли', users: 'Пользователи' },
  common: {
    search: 'Поиск', add: 'Добавить', edit: 'Изменить', delete: 'Удалить', deleteSelected: 'Удалить выбранные', save: 'Сохранить',
    cancel: 'Отмена', actions: 'Действия', noData: 'Нет данных для отображения', pager: 'Страницы', required: 'Обязательное поле',
    number: 'Введите целое число от 0', yes: 'Да', no: 'Нет', select: 'Выбрать {{name}}', selectAll: 'Выбрать все',
    editRow: 'Изменить {{name}}', deleteRow: 'Удалить {{name}}', removeRow: 'Удалить строку {{n}}', selected: 'Выбрано: {{count}}',
  },
  keys: {
    table: 'Ключи', key: 'Ключ', value: 'Значение', ttl: 'Длительность в сек', add: 'Добавить ключ', addTitle: 'Новый ключ',
    editTitle: 'Изменение ключа {{key}}', added: 'Ключ успешно добавлен', updated: 'Ключ успешно обновлен', deleted: 'Ключ успешно удален',
    deletedMany: 'Ключи успешно удалены', deleteQuestion: 'Вы уверены, что хотите удалить ключ {{key}}?',
    deleteManyQuestion: 'Вы уверены, что хотите удалить выбранные ключи: {{keys}}?',
  },
  watchers: {
    table: 'Наблюдатели', name: 'Имя', key: 'Ключ', prefix: 'Префикс', add: 'Добавить наблюдателя', addTitle: 'Новый наблюдатель',
    editTitle: 'Изменение наблюдателя {{name}}', actions: 'Действия при изменении', action: 'Действие', event: 'Событие',
    addAction: 'Добавить действие', noActions: 'Добавьте хотя бы одно действие', notificationCenter: 'Центр уведомлений',
    added: 'Наблюдатель успешно добавлен', updated: 'Наблюдатель успешно обновлен', deleted: 'Наблюдатель успешно удален',
    deletedMany: 'Наблюдатели успешно удалены', deleteQuestion: 'Вы уверены, что хотите удалить наблюдателя {{observer}}?',
    deleteManyQuestion: 'Вы уверены, что хотите удалить выбранных наблюдателей: {{observers}}?',
  },
  roles: {
    table: 'Роли', name: 'Имя', add: 'Добавить роль', addTitle: 'Новая роль', editTitle: 'Изменение роли {{name}}', access: 'Доступ',
    key: 'Ключ', permission: 'Разрешение', prefix: 'Префикс', addAccess: 'Добавить доступ', READ: 'Чтение', WRITE: 'Запись', READWRITE: 'Все',
    added: 'Роль успешно добавлена', updated: 'Роль успешно обновлена', deleted: 'Роль успешно удалена', deletedMany: 'Роли успешно удалены',
    deleteQuestion: 'Вы уверены, что хотите удалить роль {{roleName}}?', deleteManyQuestion: 'Вы уверены, что хотите удалить выбранные роли: {{roles}}?',
  },
  users: {
    table: 'Пользователи', name: 'Имя', roles: 'Роли', add: 'Добавить пользователя', addTitle: 'Новый пользователь',
    editTitle: 'Изменение пользователя {{name}}', userName: 'Имя пользователя', noPassword: 'Без пароля', password: 'Пароль',
    repeatPassword: 'Повторите пароль', mismatch: 'Пароли не совпадают', keepPassword: 'Оставьте пустым, чтобы не менять пароль',
    noRoles: 'Ролей нет', chooseRoles: 'Выберите роли',
    added: 'Пользователь успешно добавлен', updated: 'Пользователь успешно обновлен', deleted: 'Пользователь успешно удален',
    deletedMany: 'Пользователи успешно удалены', deleteQuestion: 'Вы уверены, что хотите удалить пользователя {{userName}}?',
    deleteManyQuestion: 'Вы уверены, что хотите удалить выбранных пользователей: {{users}}?',
  },
};

const en: Translation<typeof ru> = {
  menu: { keys: 'Keys', observers: 'Watchers', roles: 'Roles', users: 'Users' },
  common: {
    search: 'Search', add: 'Add', edit: 'Edit', delete: 'Delete', deleteSelected: 'Delete selected', save: 'Save',
    cancel: 'Cancel', actions: 'Actions', noData: 'No data to display', pager: 'Pages', required: 'Required field',
    number: 'Enter a whole number from 0', yes: 'Yes', no: 'No', select: 'Select {{name}}', selectAll: 'Select all',
    editRow: 'Edit {{name}}', deleteRow: 'Delete {{name}}', removeRow: 'Remove row {{n}}', selected: 'Selected: {{count}}',
  },
  keys: {
    table: 'Keys', key: 'Key', value: 'Value', ttl: 'Duration in s', add: 'Add key', addTitle: 'New key',
    editTitle: 'Edit key {{key}}', added: 'Key added', updated: 'Key updated', deleted: 'Key deleted',
    deletedMany: 'Keys deleted', deleteQuestion: 'Are you sure you want to delete the key {{key}}?',
    deleteManyQuestion: 'Are you sure you want to delete the selected keys: {{keys}}?',
  },
  watchers: {
    table: 'Watchers', name: 'Name', key: 'Key', prefix: 'Prefix', add: 'Add watcher', addTitle: 'New watcher',
    editTitle: 'Edit watcher {{name}}', actions: 'Actions on change', action: 'Action', event: 'Event',
    addAction: 'Add action', noActions: 'Add at least one action', notificationCenter: 'Notification center',
    added: 'Watcher added', updated: 'Watcher updated', deleted: 'Watcher deleted',
    deletedMany: 'Watchers deleted', deleteQuestion: 'Are you sure you want to delete the watcher {{observer}}?',
    deleteManyQuestion: 'Are you sure you want to delete the selected watchers: {{observers}}?',
  },
  roles: {
    table: 'Roles', name: 'Name', add: 'Add role', addTitle: 'New role', editTitle: 'Edit role {{name}}', access: 'Access',
    key: 'Key', permission: 'Permission', prefix: 'Prefix', addAccess: 'Add access', READ: 'Read', WRITE: 'Write', READWRITE: 'All',
    added: 'Role added', updated: 'Role updated', deleted: 'Role deleted', deletedMany: 'Roles deleted',
    deleteQuestion: 'Are you sure you want to delete the role {{roleName}}?', deleteManyQuestion: 'Are you sure you want to delete the selected roles: {{roles}}?',
  },
  users: {
    table: 'Users', name: 'Name', roles: 'Roles', add: 'Add user', addTitle: 'New user',
    editTitle: 'Edit user {{name}}', userName: 'User name', noPassword: 'No password', password: 'Password',
    repeatPassword: 'Repeat the password', mismatch: 'The passwords do not match', keepPassword: 'Leave empty to keep the password',
    noRoles: 'No roles', chooseRoles: 'Choose roles',
    added: 'User added', updated: 'User updated', deleted: 'User deleted',
    deletedMany: 'Users deleted', deleteQuestion: 'Are you sure you want to delete the user {{userName}}?',
    deleteManyQuestion: 'Are you sure you want to delete the selected users: {{users}}?',
  },
};

export const etcdTexts = defineTexts('etcd', ru, en);
