// Texts of the favourite star and its toasts.
import { defineTexts, type Translation } from '../../i18n';

const ru = {
  add: 'Добавить в избранное',
  remove: 'Удалить из избранного',
  added: { collection: 'Коллекция добавлена в избранное', queue: 'Очередь добавлена в избранное', address: 'Адрес добавлен в избранное', stream: 'Поток добавлен в избранное', topic: 'Топик добавлен в избранное' },
  removed: {
    topic: 'Топик удален из избранного',
    address: 'Адрес удален из избранного',
    queue: 'Очередь удалена из избранного',
    stream: 'Поток удален из избранного',
    group: 'Группа удалена из избранного',
    space: 'Пространство удалено из избранного',
    collection: 'Коллекция удалена из избранного',
  },
  confirm: {
    queue: 'Вы уверены, что хотите удалить очередь {{resourceName}} из избранного?',
    stream: 'Вы уверены, что хотите удалить поток {{resourceName}} из избранного?',
    topic: 'Вы уверены, что хотите удалить топик {{resourceName}} из избранного?',
  },
};

const en: Translation<typeof ru> = {
  add: 'Add to favorites',
  remove: 'Remove from favorites',
  added: { collection: 'Collection added to favorites', queue: 'Queue added to favorites', address: 'Address added to favorites', stream: 'Stream added to favorites', topic: 'Topic added to favorites' },
  removed: {
    topic: 'Topic removed from favorites',
    address: 'Address removed from favorites',
    queue: 'Queue removed from favorites',
    stream: 'Stream removed from favorites',
    group: 'Group removed from favorites',
    space: 'Space removed from favorites',
    collection: 'Collection removed from favorites',
  },
  confirm: {
    queue: 'Are you sure you want to remove the queue {{resourceName}} from favorites?',
    stream: 'Are you sure you want to remove the stream {{resourceName}} from favorites?',
    topic: 'Are you sure you want to remove the topic {{resourceName}} from favorites?',
  },
};

export const favoriteTexts = defineTexts('favorites', ru, en);
