// The format button of the KSQL editors: KSQL is SQL enough for the SQL
// formatter's generic dialect (another screen's dialect, when one is
// asked for, is used as it is). The formatter loads with its first use.
import type { SqlLanguage } from 'sql-formatter';
import { registerFormatter } from '../../../editor';

registerFormatter('sql', async (text, { sqlDialect }) => {
  try {
    const { format, supportedDialects } = await import('sql-formatter');
    const known = (d: string | undefined): d is SqlLanguage => !!d && supportedDialects.includes(d);
    return format(text, { language: known(sqlDialect) ? sqlDialect : 'sql', tabWidth: 2, keywordCase: 'upper' });
  } catch {
    return null;
  }
});
