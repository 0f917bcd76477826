// Texts of the API client.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'API клиент',
};

const en: Translation<typeof ru> = {
  title: 'API Client',
};

export const apiClientTexts = defineTexts('apiClient', ru, en);
