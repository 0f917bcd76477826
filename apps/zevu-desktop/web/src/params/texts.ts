// Texts of the parameters and placeholders.
import { defineTexts, type Translation } from '../i18n';

const ru = {};

const en: Translation<typeof ru> = {};

export const paramsTexts = defineTexts('params', ru, en);
