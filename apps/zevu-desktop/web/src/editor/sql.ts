// SQL in the code editor, the parts without the engine: the keywords offered
// for completion with their help texts, the snippets, which of them a typed
// word brings up, the dialect a connection's JDBC address names, and the
// formatting in that dialect (sql-formatter, loaded on first use).
import { textOf } from '../i18n';
import { sqlTexts } from './sqlTexts';

export const SQL_KEYWORDS = [
  'SELECT', 'INSERT', 'UPDATE', 'DELETE', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'HAVING', 'LIMIT', 'OFFSET', 'DISTINCT', 'AS', 'IN',
  'IS', 'NULL', 'NOT', 'AND', 'OR', 'BETWEEN', 'LIKE', 'EXISTS', 'JOIN', 'LEFT JOIN', 'RIGHT JOIN', 'INNER JOIN', 'OUTER JOIN',
  'FULL JOIN', 'ON', 'CREATE', 'TABLE', 'VIEW', 'INDEX', 'DROP', 'ALTER', 'ADD', 'PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE', 'BEGIN',
  'COMMIT', 'ROLLBACK', 'GRANT', 'REVOKE', 'VALUES', 'SET', 'COUNT', 'SUM', 'AVG', 'MIN', 'MAX', 'CASE', 'WHEN', 'THEN', 'ELSE', 'END',
] as const;
export type SqlKeyword = (typeof SQL_KEYWORDS)[number];

/** The help text's key of a keyword: blanks turned into "_". */
export const keywordKey = (k: SqlKeyword) => k.replace(/ /g, '_') as KeywordKey;
type KeywordKey = { [K in SqlKeyword]: K extends `${infer A} ${infer B}` ? `${A}_${B}` : K }[SqlKeyword];

export interface SqlSnippet {
  id: SnippetId;
  label: string;
  prefix: string;
  /** the inserted text in the engine's snippet syntax (numbered tab stops with defaults and choices) */
  body: string;
}

export const SQL_SNIPPETS = [
  { id: 'select-basic', label: 'SELECT ... FROM ...', prefix: 'select', body: 'SELECT ${1:col}\nFROM ${2:table}\n${3:WHERE ${4:condition}};' },
  {
    id: 'select-join',
    label: 'SELECT ... FROM ... JOIN ...',
    prefix: 'select join',
    body: 'SELECT ${1:col}\nFROM ${2:table1}\n${3|INNER,LEFT,RIGHT,FULL|} JOIN ${4:table2}\nON ${2:table1}.${5:id} = ${4:table2}.${6:id}\n${7:WHERE ${8:condition}};',
  },
  {
    id: 'select-group',
    label: 'SELECT ... GROUP BY ...',
    prefix: 'select group',
    body: 'SELECT ${1:col}, COUNT(*)\nFROM ${2:table}\nWHERE ${3:condition}\nGROUP BY ${1:col}\n${4:HAVING ${5:COUNT(*) > 1}}\n${6:ORDER BY ${7:col}};',
  },
  { id: 'insert-basic', label: 'INSERT INTO ... VALUES ...', prefix: 'insert', body: 'INSERT INTO ${1:table} (${2:col1}, ${3:col2})\nVALUES (${4:value1}, ${5:value2});' },
  {
    id: 'insert-select',
    label: 'INSERT INTO ... SELECT ...',
    prefix: 'insert select',
    body: 'INSERT INTO ${1:table} (${2:col1}, ${3:col2})\nSELECT ${2:col1}, ${3:col2}\nFROM ${4:source_table}\n${5:WHERE ${6:condition}};',
  },
  { id: 'update-basic', label: 'UPDATE ... SET ... WHERE ...', prefix: 'update', body: 'UPDATE ${1:table}\nSET ${2:col} = ${3:value}\n${4:WHERE ${5:condition}};' },
  { id: 'delete-basic', label: 'DELETE FROM ... WHERE ...', prefix: 'delete', body: 'DELETE FROM ${1:table}\n${2:WHERE ${3:condition}};' },
  {
    id: 'create-table',
    label: 'CREATE TABLE ...',
    prefix: 'create table',
    body: 'CREATE TABLE ${1:table_name} (\n  ${2:id} ${3|INTEGER,BIGINT,VARCHAR,TEXT,TIMESTAMP|}${4: NOT NULL}${5: PRIMARY KEY}\n);',
  },
  { id: 'create-index', label: 'CREATE INDEX ...', prefix: 'create index', body: 'CREATE ${1|INDEX,UNIQUE INDEX|} ${2:index_name}\nON ${3:table} (${4:col});' },
  { id: 'alter-table', label: 'ALTER TABLE ... ADD ...', prefix: 'alter', body: 'ALTER TABLE ${1:table}\nADD ${2|COLUMN,CONSTRAINT|} ${3:name} ${4:definition};' },
  { id: 'case-when', label: 'CASE WHEN ... THEN ... ELSE ... END', prefix: 'case', body: 'CASE\n  WHEN ${1:condition} THEN ${2:result}\n  ${3:ELSE ${4:default_result}}\nEND' },
  { id: 'select-count', label: 'SELECT COUNT(*) FROM ...', prefix: 'count', body: 'SELECT COUNT(${1|*,col|}) AS count\nFROM ${2:table}\n${3:WHERE ${4:condition}};' },
  { id: 'transaction', label: 'BEGIN ... COMMIT', prefix: 'begin', body: 'BEGIN;\n\n-- ${1:statements}\n\nCOMMIT;' },
] as const satisfies readonly { id: string; label: string; prefix: string; body: string }[];
export type SnippetId = (typeof SQL_SNIPPETS)[number]['id'];

/** A snippet is offered when its prefix contains the typed word or the word contains its prefix. */
export function snippetOffered(prefix: string, word: string): boolean {
  const p = prefix.toLowerCase();
  const w = word.toLowerCase();
  return p.includes(w) || w.includes(p);
}

export interface SqlCompletion {
  kind: 'keyword' | 'snippet';
  label: string;
  /** what the engine filters the typed word against */
  filterText: string;
  insertText: string;
  documentation: string;
  /** keywords first, then the snippets, each in its list's order */
  sortText: string;
}

/** The completions for the word before the cursor: every keyword with its help, then the snippets the word brings up. */
export function sqlCompletions(word: string): SqlCompletion[] {
  const t = textOf(sqlTexts);
  const keywords = SQL_KEYWORDS.map((k, i): SqlCompletion => ({
    kind: 'keyword',
    label: k,
    // Lower case, as the snippets' prefixes: a typed word then scores the same on both, and the keywords come first.
    filterText: k.toLowerCase(),
    insertText: k,
    documentation: t(`sqlHelp.${keywordKey(k)}`),
    sortText: `0-${String(i).padStart(3, '0')}`,
  }));
  const snippets = SQL_SNIPPETS.filter((s) => snippetOffered(s.prefix, word)).map((s, i): SqlCompletion => ({
    kind: 'snippet',
    label: s.label,
    filterText: s.prefix,
    insertText: s.body,
    documentation: t(`sqlSnippets.${s.id}`),
    sortText: `1-${String(i).padStart(3, '0')}`,
  }));
  return [...keywords, ...snippets];
}

/** The formatter's dialects. */
export type SqlDialect = 'postgresql' | 'mysql' | 'db2' | 'transactsql' | 'plsql' | 'sql';

const DIALECTS: Record<string, SqlDialect> = {
  postgresql: 'postgresql',
  mysql: 'mysql',
  db2: 'db2',
  microsoft: 'transactsql',
  weblogic: 'transactsql',
  inetdae: 'transactsql',
  jturbo: 'transactsql',
  oracle: 'plsql',
  inetpool: 'plsql',
};

/** The dialect of a JDBC address: its second colon-separated part ("jdbc:postgresql:…" → postgresql); standard SQL otherwise. */
export function sqlDialectOf(url: string | null | undefined): SqlDialect {
  const part = (url ?? '').trim().split(':')[1];
  return (part && DIALECTS[part.toLowerCase()]) || 'sql';
}

/** The text formatted in the dialect, or null when the formatter cannot read it. */
export async function formatSql(text: string, dialect: string | undefined): Promise<string | null> {
  try {
    const { format } = await import('sql-formatter');
    const language = (Object.values(DIALECTS) as string[]).includes(dialect ?? '') ? (dialect as SqlDialect) : 'sql';
    return format(text, { language, tabWidth: 2, keywordCase: 'preserve' });
  } catch {
    return null;
  }
}
