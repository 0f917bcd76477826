// Texts of the scenario section.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'Сценарии',
  history: 'История запуска',
  versions: 'Версии',
};

const en: Translation<typeof ru> = {
  title: 'Scenarios',
  history: 'Run history',
  versions: 'Versions',
};

export const scenariosTexts = defineTexts('scenarios', ru, en);
