// Texts of the profile page.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  title: 'Профиль',
};

const en: Translation<typeof ru> = {
  title: 'Profile',
};

export const profileTexts = defineTexts('profile', ru, en);
