// Formatting by language. The formatters are large and load on the first
// use; each answers null when it cannot format the text, after which the
// editor tries its own document formatting.
import type { Plugin } from 'prettier';
import { formatJsonWithPlaceholders } from './jsonParams';

export type Formatter = (text: string, options: { sqlDialect?: string }) => Promise<string | null>;

/** Text that an "html" editor holds but that is really XML. */
export function isReallyXml(text: string): boolean {
  const t = text.trimStart().toLowerCase();
  if (t.startsWith('<?xml')) return true;
  return t.startsWith('<') && !t.startsWith('<!') && !t.startsWith('<html');
}

async function prettierFormat(text: string, parser: 'babel' | 'html'): Promise<string | null> {
  try {
    const [prettier, babel, estree, html] = await Promise.all([
      import('prettier/standalone'),
      parser === 'babel' ? import('prettier/plugins/babel') : Promise.resolve(null),
      parser === 'babel' ? import('prettier/plugins/estree') : Promise.resolve(null),
      parser === 'html' ? import('prettier/plugins/html') : Promise.resolve(null),
    ]);
    const plugins: Plugin[] = [babel, estree, html].flatMap((p) => (p ? [p] : []));
    return await prettier.format(text, {
      parser,
      plugins,
      tabWidth: 2,
      printWidth: 80,
      useTabs: false,
      singleQuote: true,
      trailingComma: 'es5',
      semi: true,
      bracketSpacing: true,
      arrowParens: 'avoid',
      endOfLine: 'lf',
    });
  } catch {
    return null;
  }
}

async function xmlFormat(text: string): Promise<string | null> {
  try {
    const { default: format } = await import('xml-formatter');
    return format(text, { indentation: '  ', collapseContent: true, lineSeparator: '\n' });
  } catch {
    return null;
  }
}

const formatters: Record<string, Formatter> = {
  json: async (text) => formatJsonWithPlaceholders(text),
  javascript: (text) => prettierFormat(text, 'babel'),
  html: (text) => (isReallyXml(text) ? xmlFormat(text) : prettierFormat(text, 'html')),
  xml: (text) => xmlFormat(text),
};

/**
 * Adds or replaces the formatter of a language (the SQL screens register
 * their dialect formatter this way).
 */
export function registerFormatter(language: string, f: Formatter): void {
  formatters[language] = f;
}

/** The formatted text, or null when the language has no formatter or it failed. */
export async function formatByLanguage(language: string, text: string, options: { sqlDialect?: string } = {}): Promise<string | null> {
  const f = formatters[language];
  if (!f) return null;
  return f(text, options);
}
