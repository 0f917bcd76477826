// Texts of the management frame and the user groups page.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: 'Управление',
  title: 'Управление',
  tabs: { brokers: 'Брокеры', actions: 'Действия', groups: 'Группы' },
  groups: {
    addTitle: 'Добавить группу',
    editTitle: 'Изменить группу',
    add: 'Добавить',
    update: 'Обновить',
    name: 'Имя',
    users: 'Пользователи',
    brokers: 'Брокеры',
    apply: 'Применить',
    chooseUsers: 'Выберите пользователей',
    selectAll: 'Выбрать все',
    allSelected: 'Выбраны все элементы',
    created: 'Группа успешно создана',
    updated: 'Группа успешно обновлена',
    deleted: 'Группа успешно удалена',
    deleteQuestion: 'Вы уверены, что хотите удалить группу {{groupName}}?',
    rowActions: 'Действия с группой {{name}}',
  },
};

const en: Translation<typeof ru> = {
  menu: 'Management',
  title: 'Management',
  tabs: { brokers: 'Brokers', actions: 'Actions', groups: 'Groups' },
  groups: {
    addTitle: 'Add group',
    editTitle: 'Edit group',
    add: 'Add',
    update: 'Update',
    name: 'Name',
    users: 'Users',
    brokers: 'Brokers',
    apply: 'Apply',
    chooseUsers: 'Choose users',
    selectAll: 'Select all',
    allSelected: 'All items selected',
    created: 'Group created',
    updated: 'Group updated',
    deleted: 'Group deleted',
    deleteQuestion: 'Are you sure you want to delete the group {{groupName}}?',
    rowActions: 'Actions on group {{name}}',
  },
};

export const managementTexts = defineTexts('management', ru, en);
