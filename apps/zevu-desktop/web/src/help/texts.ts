// Texts of the help page, the not-found page and the shared-message link.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  faq: 'Вопросы и ответы',
  faqPage: {
    both: 'вопрос и ответ',
    titleOnly: 'только вопрос',
    modeSwitch: 'Искать только по вопросам',
    searchAll: 'Поиск по вопросам и ответам',
    searchTitles: 'Поиск только по вопросам',
    nothing: 'Ничего не найдено',
  },
  notFound: {
    title: 'Страница не найдена',
    back: 'Назад на Рабочий стол',
  },
};

const en: Translation<typeof ru> = {
  faq: 'Questions and answers',
  faqPage: {
    both: 'question and answer',
    titleOnly: 'question only',
    modeSwitch: 'Search the questions only',
    searchAll: 'Search questions and answers',
    searchTitles: 'Search questions only',
    nothing: 'Nothing found',
  },
  notFound: {
    title: 'Page not found',
    back: 'Back to the desktop',
  },
};

export const helpTexts = defineTexts('help', ru, en);
