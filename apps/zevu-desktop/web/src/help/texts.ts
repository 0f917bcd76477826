// Texts of the help page and the shared-message link.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  faq: 'Вопросы и ответы',
};

const en: Translation<typeof ru> = {
  faq: 'Questions and answers',
};

export const helpTexts = defineTexts('help', ru, en);
