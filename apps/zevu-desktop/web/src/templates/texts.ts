// Texts of the message templates and the send form.
import { defineTexts, type Translation } from '../i18n';

const ru = {};

const en: Translation<typeof ru> = {};

export const templatesTexts = defineTexts('templates', ru, en);
