// The kind of variable a placeholder is, as the tooltip over it says (what
// its name resolves to is the parameters' own: params/tooltip.tsx).

/** "path", "query" or "local" (texts editor:tooltip.kind.*). */
export type VariableKind = 'path' | 'query' | 'local';

/**
 * In the address, a placeholder before its "?" (or with no "?" at all) and
 * a ":name" are path variables, the others query variables; in every other
 * field the variable is local.
 */
export function variableKind(fieldName: string | undefined, text: string, start: number, isPathParam = false): VariableKind {
  if (fieldName !== 'url') return 'local';
  if (isPathParam) return 'path';
  const q = text.indexOf('?');
  return q < 0 || start < q ? 'path' : 'query';
}
