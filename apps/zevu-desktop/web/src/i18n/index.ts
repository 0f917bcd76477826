// The interface's texts: one table per namespace, Russian (the default and
// the fallback) and English, each defined with `defineTexts` beside the code
// that shows it. The compiler checks both directions: the English table has
// exactly the Russian one's keys, and every key a screen asks for exists.
// "{{name}}" in a text marks a value put into it.
import i18next from 'i18next';
import { useCallback } from 'react';
import { initReactI18next, useTranslation } from 'react-i18next';

export type Lang = 'ru' | 'en';

export interface TextTable {
  readonly [key: string]: string | TextTable;
}

/** A second language's table: the same keys, each a text. */
export type Translation<T> = { readonly [K in keyof T]: T[K] extends string ? string : Translation<T[K]> };

/** Fails on a key that the first table does not have (a `never` member). */
type Exact<T, E> = { [K in keyof E]: K extends keyof T ? (E[K] extends string ? E[K] : Exact<T[K], E[K]>) : never };

/** The dotted keys of a table's texts ("status.RUNNING"). */
export type TextKey<T> = { [K in keyof T & string]: T[K] extends string ? K : `${K}.${TextKey<T[K]>}` }[keyof T & string];

export interface Texts<N extends string = string, T = TextTable> {
  readonly ns: N;
  readonly ru: T;
  readonly en: Translation<T>;
}

/** The key type of a defined table. */
export type KeyOf<X> = X extends Texts<string, infer T> ? TextKey<T> : never;

export type TextValues = Record<string, unknown>;

export type TextFn<T> = (key: TextKey<T>, values?: TextValues) => string;

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  lng: 'ru',
  fallbackLng: 'ru',
  ns: [],
  defaultNS: false,
  resources: {},
  interpolation: { escapeValue: false },
  initAsync: false,
});

/**
 * A namespace's tables, put into the translation service when the module
 * defining them loads. `en` must have exactly the keys of `ru`.
 */
export function defineTexts<const N extends string, T extends TextTable, E extends Translation<T>>(
  ns: N,
  ru: T,
  en: E & Exact<T, E>,
): Texts<N, T> {
  i18n.addResourceBundle('ru', ns, ru, true, true);
  i18n.addResourceBundle('en', ns, en, true, true);
  return { ns, ru, en };
}

/** The backend's stored language: "RU" is Russian, anything else English. */
export function langFromSetting(lang: unknown): Lang {
  return lang === 'RU' ? 'ru' : 'en';
}

/** A table's texts in the current language, outside a component. */
export function textOf<T>(texts: Texts<string, T>): TextFn<T> {
  return (key, values) => i18n.t(key, { ...values, ns: texts.ns }) as string;
}

/** A table's texts in the current language; the component follows a change of language. */
export function useTexts<T>(texts: Texts<string, T>): TextFn<T> {
  const { i18n: live } = useTranslation(texts.ns);
  const lang = live.language;
  return useCallback<TextFn<T>>((key, values) => live.t(key, { ...values, ns: texts.ns, lng: lang }) as string, [live, lang, texts.ns]);
}

/** Any defined table, as the frame holds the areas' tables. */
export type AnyTexts = Texts<string, any>;

/**
 * For the frame's lists whose entries come from many tables (the side menu,
 * the broker sidebar, placeholder titles), their keys checked where each
 * manifest was defined: a text of any table, the component following the language.
 */
export function useTextOf(): (texts: AnyTexts, key: string, values?: TextValues) => string {
  const { i18n: live } = useTranslation();
  const lang = live.language;
  return useCallback((texts: AnyTexts, key: string, values?: TextValues) => live.t(key, { ...values, ns: texts.ns, lng: lang }) as string, [live, lang]);
}

/** The interface's current language; the component follows a change of it. */
export function useLang(): string {
  return useTranslation().i18n.language;
}

/** Whether a key read at run time (a form rule's message) names a text of the table. */
export function isTextKey<T>(texts: Texts<string, T>, key: unknown): key is TextKey<T> {
  if (typeof key !== 'string' || key === '') return false;
  let at: unknown = texts.ru;
  for (const part of key.split('.')) {
    if (!at || typeof at !== 'object' || !Object.prototype.hasOwnProperty.call(at, part)) return false;
    at = (at as Record<string, unknown>)[part];
  }
  return typeof at === 'string';
}
