import { describe, expect, it } from 'vitest';
import { formatSql, keywordKey, snippetOffered, sqlCompletions, sqlDialectOf, SQL_KEYWORDS, SQL_SNIPPETS } from './sql';

describe('dialect of a connection address', () => {
  it.each([
    ['jdbc:postgresql://db:5432/app', 'postgresql'],
    ['jdbc:mysql://db/app', 'mysql'],
    ['jdbc:db2://db:50000/app', 'db2'],
    ['jdbc:microsoft:sqlserver://db', 'transactsql'],
    ['jdbc:weblogic:mssqlserver4:db', 'transactsql'],
    ['jdbc:inetdae:db:1433', 'transactsql'],
    ['jdbc:JTurbo://db', 'transactsql'],
    ['jdbc:oracle:thin:@db:1521:orcl', 'plsql'],
    ['jdbc:inetpool:oracle:db', 'plsql'],
    ['jdbc:sqlite:/tmp/a.db', 'sql'],
    ['postgres', 'sql'],
    ['', 'sql'],
    [undefined, 'sql'],
  ])('%s -> %s', (url, dialect) => {
    expect(sqlDialectOf(url)).toBe(dialect);
  });
});

describe('completion', () => {
  it('every keyword has its own help text', () => {
    const docs = sqlCompletions('').filter((c) => c.kind === 'keyword');
    expect(docs.map((c) => c.label)).toEqual([...SQL_KEYWORDS]);
    expect(docs.every((c) => c.documentation && !c.documentation.startsWith('sqlHelp'))).toBe(true);
    expect(new Set(docs.map((c) => c.documentation)).size).toBe(SQL_KEYWORDS.length);
    expect(docs.find((c) => c.label === 'SELECT')?.documentation).toBe('Выбор столбцов и выражений из таблиц или подзапросов');
    expect(keywordKey('LEFT JOIN')).toBe('LEFT_JOIN');
  });

  it('"sel" offers SELECT first and the snippets whose prefix holds the word', () => {
    const got = sqlCompletions('sel');
    const snippets = got.filter((c) => c.kind === 'snippet').map((c) => c.filterText);
    expect(snippets).toEqual(['select', 'select join', 'select group', 'insert select']);
    const sorted = [...got].sort((a, b) => a.sortText.localeCompare(b.sortText));
    expect(sorted[0].label).toBe('SELECT');
    expect(sorted.findIndex((c) => c.kind === 'snippet')).toBe(SQL_KEYWORDS.length);
    expect(got.find((c) => c.kind === 'snippet' && c.filterText === 'select')?.documentation).toBe('Выборка столбцов из таблицы с необязательным условием');
  });

  it.each([
    ['select', 'sel', true],
    ['select join', 'select join t', true],
    ['count', 'select', false],
    ['begin', 'BEG', true],
    ['create table', 'create', true],
  ])('snippet "%s" for the word "%s": %s', (prefix, word, offered) => {
    expect(snippetOffered(prefix, word)).toBe(offered);
  });

  it('the snippets carry tab stops with defaults and choices', () => {
    const join = SQL_SNIPPETS.find((s) => s.id === 'select-join')!;
    expect(join.body).toContain('${3|INNER,LEFT,RIGHT,FULL|}');
    const table = SQL_SNIPPETS.find((s) => s.id === 'create-table')!;
    expect(table.body).toContain('INTEGER,BIGINT,VARCHAR,TEXT,TIMESTAMP');
  });
});

describe('formatting in the dialect', () => {
  it('formats a statement onto its clauses', async () => {
    expect(await formatSql('select a, b from t where a = 1', 'sql')).toBe('select\n  a,\n  b\nfrom\n  t\nwhere\n  a = 1');
  });

  it.each([
    ['postgresql', 'select a::int from t', 'a::int'],
    ['transactsql', 'select [my col] from t', '[my col]'],
    ['mysql', 'select `my col` from t', '`my col`'],
    ['plsql', "select q'[it's]' from dual", "q'[it's]'"],
  ])('%s keeps its own syntax', async (dialect, text, kept) => {
    expect(await formatSql(text, dialect)).toContain(kept);
  });

  it('a text the dialect cannot read gives null (the editor then formats by itself)', async () => {
    expect(await formatSql('select `a` from t', 'postgresql')).toBeNull();
    expect(await formatSql('select a::int from t', 'sql')).toBeNull();
  });

  it('an Oracle address formats in PL/SQL, which standard SQL does not read alike', async () => {
    const text = "select q'[x]' from dual";
    expect(await formatSql(text, sqlDialectOf('jdbc:oracle:thin:@db:1521:orcl'))).toContain("q'[x]'");
    expect(await formatSql(text, sqlDialectOf('jdbc'))).not.toContain("q'[x]'");
  });
});
