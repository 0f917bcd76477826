// Texts of the message table that every broker family's message tab uses.
import { defineTexts, type Translation } from '../../i18n';

const ru = {
  settings: 'Настройки колонок',
  resetWidth: 'Сбросить ширину',
  resetWidthTip: 'Сбросить ширину колонок',
  resize: 'Ширина колонки {{column}}',
  actions: 'Действия',
  loading: 'Загрузка сообщений',
  noData: 'Нет данных для отображения',
  toggleColumn: 'Развернуть',
  expand: 'Развернуть сообщение',
  collapse: 'Свернуть сообщение',
  preview: {
    link: 'Предпросмотр',
    selected: '({{count}} selected)',
    title: 'Предпросмотр: {{column}}',
    label: 'Поле',
    path: 'Json путь',
    labelRequired: 'Поле обязательно',
    pathRequired: 'Json путь обязателен',
    add: 'Добавить',
    close: 'Закрыть',
    save: 'Сохранить',
    edit: 'Изменить {{field}}',
    remove: 'Удалить {{field}}',
  },
};

const en: Translation<typeof ru> = {
  settings: 'Column settings',
  resetWidth: 'Reset width',
  resetWidthTip: 'Reset the columns’ width',
  resize: 'Width of the column {{column}}',
  actions: 'Actions',
  loading: 'Loading messages',
  noData: 'No data to display',
  toggleColumn: 'Expand',
  expand: 'Expand the message',
  collapse: 'Fold the message',
  preview: {
    link: 'Preview',
    selected: '({{count}} selected)',
    title: 'Preview: {{column}}',
    label: 'Field',
    path: 'Json path',
    labelRequired: 'The field is required',
    pathRequired: 'Json path is required',
    add: 'Add',
    close: 'Close',
    save: 'Save',
    edit: 'Edit {{field}}',
    remove: 'Remove {{field}}',
  },
};

export const messageTableTexts = defineTexts('messageTable', ru, en);
