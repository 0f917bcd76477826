// What a GraphQL query text says of its first operation: its type (query,
// mutation or subscription) and its name. One scanner reads both: white
// space and commas, "#" and "//" comments to the end of the line, block
// strings in triple quotes and quoted strings are skipped, so that a
// comment or a string never passes for a keyword.
import type { Model } from '../../api/models';

export type OperationType = Model<'GraphQlOperationType'>;

const NAME_START = /[_A-Za-z]/;
const NAME_PART = /[_0-9A-Za-z]/;

/** The first `limit` words of the text outside comments and strings (punctuation ends a word and is skipped). */
export function leadingWords(text: string, limit = 2): string[] {
  const words: string[] = [];
  let i = 0;
  const n = text.length;
  while (i < n && words.length < limit) {
    const c = text[i];
    if (c === '#' || (c === '/' && text[i + 1] === '/')) {
      while (i < n && text[i] !== '\n' && text[i] !== '\r') i++;
    } else if (text.startsWith('"""', i)) {
      i += 3;
      while (i < n && !text.startsWith('"""', i)) i += text[i] === '\\' && text.startsWith('"""', i + 1) ? 4 : 1;
      i += 3;
    } else if (c === '"') {
      i++;
      while (i < n && text[i] !== '"' && text[i] !== '\n') i += text[i] === '\\' ? 2 : 1;
      i++;
    } else if (NAME_START.test(c)) {
      const start = i;
      while (i < n && NAME_PART.test(text[i])) i++;
      words.push(text.slice(start, i));
    } else {
      // white space, commas and punctuation: a word after "{" or "(" is no operation name
      if (!/[\s,]/.test(c) && words.length > 0) return words;
      i++;
    }
  }
  return words;
}

/**
 * The operation's type by the query's first keyword: "mutation", "subscription", else QUERY; a
 * blank query keeps the stored type.
 */
export function operationTypeOf(query: string, stored?: OperationType): OperationType {
  if (!query.trim()) return stored ?? 'QUERY';
  const [first] = leadingWords(query, 1);
  if (first === 'mutation') return 'MUTATION';
  if (first === 'subscription') return 'SUBSCRIPTION';
  return 'QUERY';
}

/** The name after a leading "query", "mutation" or "subscription", or null. */
export function operationNameOf(query: string): string | null {
  const [first, second] = leadingWords(query, 2);
  if (first !== 'query' && first !== 'mutation' && first !== 'subscription') return null;
  return second ?? null;
}
