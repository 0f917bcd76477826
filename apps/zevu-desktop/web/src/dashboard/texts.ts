// Texts of the dashboard.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'Рабочий стол',
};

const en: Translation<typeof ru> = {
  title: 'Dashboard',
};

export const dashboardTexts = defineTexts('dashboard', ru, en);
