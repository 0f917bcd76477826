// Theme and language: what the backend stored for the user decides at start;
// the local "theme" value covers the time before its answer.
import { hashKey, useMutation, useQuery, useQueryClient, type Mutation } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { getLang, getTheme, updateSettings } from '../api/gen/operations';
import { i18n, langFromSetting, type Lang } from '../i18n';
import { keys } from '../live/queryKeys';
import type { Model } from '../api/models';

type UserSettings = Model<'UserSettings'>;

export type ThemeName = 'LIGHT' | 'DARK';

function storedTheme(): ThemeName {
  try {
    return localStorage.getItem('theme') === 'DARK' ? 'DARK' : 'LIGHT';
  } catch {
    return 'LIGHT';
  }
}

function storeTheme(theme: ThemeName) {
  try {
    localStorage.setItem('theme', theme);
  } catch {
    // storage refused: the theme still applies for this page
  }
}

export const themeFromSetting = (v: unknown): ThemeName => (v === 'DARK' ? 'DARK' : 'LIGHT');
/** LIGHT or SYSTEM become DARK; DARK becomes LIGHT. */
export const nextTheme = (current: unknown): ThemeName => (current === 'DARK' ? 'LIGHT' : 'DARK');

interface Prefs {
  theme: ThemeName;
  toggleTheme(): void;
  lang: Lang;
  toggleLang(): void;
  setLang(lang: Lang): void;
  /** true while a start read still waits for the backend */
  booting: boolean;
}

const PrefsContext = createContext<Prefs | null>(null);

export function usePrefs(): Prefs {
  const p = useContext(PrefsContext);
  if (!p) throw new Error('usePrefs outside PrefsProvider');
  return p;
}

/**
 * Whether a mutation is a store of the settings read under `key` (useIsMutating's predicate): it
 * is under way until the read after it is in, so what it stores is not read yet before that.
 */
export const storesSettingsOf = (key: readonly unknown[]) => (m: Mutation<unknown, Error, unknown, unknown>): boolean => {
  const v = m.state.variables as { key?: unknown } | null | undefined;
  return Array.isArray(v?.key) && hashKey(v.key) === hashKey(key);
};

export function useUpdateSettings() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ patch }: { patch: UserSettings; key: readonly unknown[] }) => {
      await updateSettings({ userSettings: patch });
    },
    onSettled: (_d, _e, { key }) => qc.invalidateQueries({ queryKey: key }),
  });
}

export function PrefsProvider({ children }: { children: ReactNode }) {
  const [theme, setTheme] = useState<ThemeName>(storedTheme);
  const [lang, setLangState] = useState<Lang>('ru');
  const themeRead = useQuery({ queryKey: keys.theme, queryFn: () => getTheme(), meta: { frame: true }, throwOnError: false });
  const langRead = useQuery({ queryKey: keys.lang, queryFn: () => getLang(), meta: { frame: true }, throwOnError: false });
  const write = useUpdateSettings();

  useEffect(() => {
    if (themeRead.data) {
      const t = themeFromSetting(themeRead.data.theme);
      setTheme(t);
      storeTheme(t);
    }
  }, [themeRead.data]);

  useEffect(() => {
    if (langRead.data) setLangState(langFromSetting(langRead.data.lang));
  }, [langRead.data]);

  useEffect(() => {
    void i18n.changeLanguage(lang);
    document.documentElement.lang = lang;
  }, [lang]);

  const toggleTheme = useCallback(() => {
    const next = nextTheme(theme);
    setTheme(next);
    storeTheme(next);
    write.mutate({ patch: { theme: next }, key: keys.theme });
  }, [theme, write]);

  const setLang = useCallback(
    (l: Lang) => {
      setLangState(l);
      write.mutate({ patch: { lang: l === 'ru' ? 'RU' : 'EN' }, key: keys.lang });
    },
    [write],
  );
  const toggleLang = useCallback(() => setLang(lang === 'ru' ? 'en' : 'ru'), [lang, setLang]);

  const value = useMemo(
    () => ({ theme, toggleTheme, lang, toggleLang, setLang, booting: themeRead.isPending || langRead.isPending }),
    [theme, toggleTheme, lang, toggleLang, setLang, themeRead.isPending, langRead.isPending],
  );
  return <PrefsContext.Provider value={value}>{children}</PrefsContext.Provider>;
}
