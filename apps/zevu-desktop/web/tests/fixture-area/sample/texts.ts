// Texts of the fixture area: one table per language, the same keys in both.
import { defineTexts, type Translation } from '../../../src/i18n';

const ru = {
  menu: 'Образцы',
  title: 'Образцы',
  pages: { list: 'Список образцов', later: 'Образец позже', extra: 'Образцы в управлении' },
  count: 'Образцов: {{count}}',
};

const en: Translation<typeof ru> = {
  menu: 'Samples',
  title: 'Samples',
  pages: { list: 'Sample list', later: 'Sample later', extra: 'Samples in management' },
  count: 'Samples: {{count}}',
};

export const sampleTexts = defineTexts('sample', ru, en);
