// Texts of the AI providers and the assistant.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'AI провайдеры',
};

const en: Translation<typeof ru> = {
  title: 'AI providers',
};

export const aiTexts = defineTexts('ai', ru, en);
