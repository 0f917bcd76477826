import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { en, ru } from './texts';

export type Lang = 'ru' | 'en';

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  lng: 'ru',
  fallbackLng: 'ru',
  ns: ['translation', 'actions', 'validation', 'ai'],
  defaultNS: 'translation',
  resources: { ru, en },
  interpolation: { escapeValue: false },
  initAsync: false,
});

/** The backend's stored language: "RU" is Russian, anything else English. */
export function langFromSetting(lang: unknown): Lang {
  return lang === 'RU' ? 'ru' : 'en';
}

export const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values ?? {}) as string;
