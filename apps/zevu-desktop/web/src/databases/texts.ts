// Texts of the database connections.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'Сценарии',
};

const en: Translation<typeof ru> = {
  title: 'Scenarios',
};

export const databasesTexts = defineTexts('databases', ru, en);
