// Plural forms of counted words ("1 сообщение", "3 сообщения", "5 сообщений").

/** The forms of a word: Russian one / few / many; English one / other (few unused). */
export interface PluralForms {
  one: string;
  few: string;
  many: string;
}

/** Which Russian form a count takes: 1, 21, 101 one; 2–4, 22–24 few; 0, 5–20, 11–14 many. */
export function russianForm(n: number): keyof PluralForms {
  const whole = Math.abs(Math.trunc(n));
  if (whole !== Math.abs(n)) return 'few'; // fractions read with the genitive singular
  const d10 = whole % 10;
  const d100 = whole % 100;
  if (d10 === 1 && d100 !== 11) return 'one';
  if (d10 >= 2 && d10 <= 4 && (d100 < 12 || d100 > 14)) return 'few';
  return 'many';
}

/** The count followed by its word in the language's plural form. */
export function counted(n: number, forms: PluralForms, lang: string): string {
  const form = lang.startsWith('ru') ? russianForm(n) : Math.abs(n) === 1 ? 'one' : 'many';
  return `${n} ${forms[form]}`;
}
