// The scenario's start variables as the "Добавление параметров" drawer edits
// them: rows of name, kind and value, the rules they must meet and their
// stored form. An OBJECT holds one level of variables of the other kinds.
import type { Model } from '../../api/models';

export type VariableKind = Model<'StartVariableType'>;
export type StoredVariable = Model<'StartVariableDto'>;

export const VARIABLE_KINDS: readonly VariableKind[] = ['STRING', 'NUMBER', 'BOOLEAN', 'OBJECT', 'PARAM'];
export const NESTED_KINDS: readonly VariableKind[] = ['STRING', 'NUMBER', 'BOOLEAN', 'PARAM'];

export interface VariableRow {
  name: string;
  type: VariableKind | null;
  /** text (STRING), number (NUMBER), flag (BOOLEAN), parameter key or null (PARAM), rows (OBJECT) */
  value: unknown;
}

const kindOf = (v: unknown): VariableKind | null => VARIABLE_KINDS.find((k) => k === v) ?? null;

/** The value a kind starts with when chosen. */
export function defaultValue(kind: VariableKind | null): unknown {
  switch (kind) {
    case 'STRING': return '';
    case 'BOOLEAN': return false;
    case 'NUMBER': return 0;
    case 'OBJECT': return [];
    default: return null;
  }
}

export function rowsOf(list: readonly StoredVariable[] | null | undefined): VariableRow[] {
  return (list ?? []).map((v) => {
    const type = kindOf(v.type);
    const value: unknown = Reflect.get(v, 'value');
    return { name: v.name ?? '', type, value: type === 'OBJECT' ? rowsOf(Array.isArray(value) ? value : []) : value ?? defaultValue(type) };
  });
}

export function storedOf(rows: readonly VariableRow[]): StoredVariable[] {
  return rows.map((r): StoredVariable => {
    const name = r.name.trim();
    switch (r.type) {
      case 'OBJECT': {
        const v: Model<'StartVariableObject'> = { name, type: 'OBJECT', value: storedOf(Array.isArray(r.value) ? r.value : []) };
        return v;
      }
      case 'NUMBER': {
        const v: Model<'StartVariableNumber'> = { name, type: 'NUMBER', value: Number(r.value) };
        return v;
      }
      case 'BOOLEAN': {
        const v: Model<'StartVariableBoolean'> = { name, type: 'BOOLEAN', value: r.value === true };
        return v;
      }
      case 'PARAM': {
        const v: Model<'StartVariableParam'> = { name, type: 'PARAM', value: String(r.value ?? '') };
        return v;
      }
      default: {
        const v: Model<'StartVariableString'> = { name, type: 'STRING', value: String(r.value ?? '') };
        return v;
      }
    }
  });
}

/** "variable-" and the smallest number from 1 not yet used in such a name. */
export function nextVariableName(rows: readonly VariableRow[]): string {
  const taken = new Set(rows.map((r) => r.name.trim()));
  let n = 1;
  while (taken.has(`variable-${n}`)) n++;
  return `variable-${n}`;
}

export type VariableProblem = 'nameRequired' | 'valueRequired' | 'kindRequired' | 'nestedObject';

/** What is wrong with one variable's value, by its kind (a nested one may not be an OBJECT). */
export function valueProblem(row: VariableRow, nested = false): VariableProblem | null {
  switch (row.type) {
    case null: return 'kindRequired';
    case 'STRING': return typeof row.value === 'string' && row.value !== '' ? null : 'valueRequired';
    case 'NUMBER': return typeof row.value === 'number' && Number.isFinite(row.value) && row.value >= 0 ? null : 'valueRequired';
    case 'BOOLEAN': return typeof row.value === 'boolean' ? null : 'valueRequired';
    case 'PARAM': return typeof row.value === 'string' && row.value !== '' ? null : 'valueRequired';
    case 'OBJECT': {
      if (nested) return 'nestedObject';
      const inner = Array.isArray(row.value) ? row.value : null;
      if (!inner) return 'valueRequired';
      return inner.every((r: VariableRow) => r.name.trim() !== '' && !valueProblem(r, true)) && !duplicateNames(inner).length ? null : 'valueRequired';
    }
  }
}

export function nameProblem(row: VariableRow): VariableProblem | null {
  return row.name.trim() === '' ? 'nameRequired' : null;
}

/** The names (trimmed) given to more than one variable of the list, each once. */
export function duplicateNames(rows: readonly VariableRow[]): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const r of rows) {
    const n = r.name.trim();
    if (!n) continue;
    if (seen.has(n)) twice.add(n);
    seen.add(n);
  }
  return [...twice];
}

export function listValid(rows: readonly VariableRow[]): boolean {
  return rows.every((r) => !nameProblem(r) && !valueProblem(r)) && duplicateNames(rows).length === 0;
}
