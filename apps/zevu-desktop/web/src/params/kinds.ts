// The sixteen kinds of parameter value: their order, titles, empty values,
// what each shows in short, and the rules a value must keep.
import type { Model } from '../api/models';

export type ParamType = Model<'ParamType'>;
export type ParamExcelType = Model<'ParamExcelType'>;
export type Param = Model<'Param'>;
export type UserParameter = Model<'UserParameterDto'>;
export type ParamValue = Model<'ParamValueDto'>;
export type StringValue = Model<'StringParamValueDto'>;
export type LongValue = Model<'RandomLongParamValueDto'>;
export type NumericValue = Model<'RandomNumericParamValueDto'>;
export type StringLengthValue = Model<'RandomStringParamValueDto'>;
export type DateValue = Model<'RandomTimeParamValueDto'>;
export type DictionaryValue = Model<'DictionaryParamValueDto'>;
export type RestValue = Model<'RestParamValueDto'>;
export type ExcelValue = Model<'ExcelParamValueDto'>;

/** Any one of the kinds, read by member name. */
export type AnyValue = ParamValue &
  Partial<Omit<StringValue, 'type'>> &
  Partial<Omit<NumericValue, 'type'>> &
  Partial<Omit<StringLengthValue, 'type'>> &
  Partial<Omit<DictionaryValue, 'type'>> &
  Partial<Omit<RestValue, 'type'>> &
  Partial<Omit<ExcelValue, 'type'>> & {
    format?: string;
    /** a number for RANDOM_LONG; a date bound (Date or text) for the date kinds */
    from?: number | Date | string | null;
    to?: number | Date | string | null;
  };

export const PARAM_TYPES: ParamType[] = [
  'DEFAULT', 'STRING', 'RANDOM_REGEXP', 'CURRENT_DATE', 'CURRENT_DATE_TIME', 'RANDOM_STRING', 'RANDOM_UUID', 'RANDOM_BOOLEAN',
  'RANDOM_LONG', 'RANDOM_NUMERIC', 'RANDOM_DATE', 'RANDOM_TIME', 'RANDOM_DATE_TIME', 'RANDOM_DICTIONARY', 'REST', 'EXCEL',
];

/** Global parameters have every kind but DEFAULT (which means "use the global one"). */
export const GLOBAL_PARAM_TYPES = PARAM_TYPES.filter((t) => t !== 'DEFAULT');

export const EXCEL_SUB_TYPES: ParamExcelType[] = ['COLUMN', 'ROW', 'RANDOM_COLUMN', 'RANDOM_ROW', 'RANDOM_COLUMN_VALUE', 'RANDOM_ROW_VALUE'];

export const DATE_TYPES: ReadonlySet<string> = new Set(['RANDOM_DATE', 'RANDOM_TIME', 'RANDOM_DATE_TIME']);
const TEXT_TYPES: ReadonlySet<string> = new Set(['DEFAULT', 'STRING', 'RANDOM_REGEXP', 'CURRENT_DATE', 'CURRENT_DATE_TIME']);

export const isDateType = (t: unknown): boolean => typeof t === 'string' && DATE_TYPES.has(t);

/** Text key of a kind's title ("Строка"). */
export const typeTitleKey = (t: ParamType) => `types.${t}.title` as const;
/** Text key of a kind's description (the type selector's tooltip). */
export const typeDescriptionKey = (t: ParamType) => `types.${t}.description` as const;

/** The value a kind starts with when the type of a value is changed to it. */
export function emptyValue(type: ParamType): AnyValue {
  if (TEXT_TYPES.has(type)) return { type, value: '' };
  switch (type) {
    case 'RANDOM_LONG':
      return { type, from: undefined, to: undefined };
    case 'RANDOM_NUMERIC':
      return { type, precision: undefined, scale: undefined };
    case 'RANDOM_DATE':
    case 'RANDOM_TIME':
    case 'RANDOM_DATE_TIME':
      return { type, format: undefined, from: undefined, to: undefined };
    case 'RANDOM_STRING':
      return { type, length: undefined };
    case 'REST':
      return { type, collectionId: undefined, requestId: undefined, jsonPath: undefined };
    case 'EXCEL':
      return { type, path: undefined, sheet: undefined, subType: undefined, index: undefined, headers: false, condition: undefined };
    case 'RANDOM_DICTIONARY':
      return { type, dictionary: [] };
    default:
      return { type };
  }
}

const blank = (v: unknown) => v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
const num = (v: unknown): number | null => {
  if (blank(v)) return null;
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : NaN;
};
const time = (v: unknown): number | null => {
  if (blank(v)) return null;
  const d = v instanceof Date ? v : new Date(String(v));
  return Number.isNaN(d.getTime()) ? null : d.getTime();
};

export interface Problem {
  field: string;
  /** text key in the parameters' table, with its values */
  key: string;
  values?: Record<string, unknown>;
}

/** The rules a value breaks; empty when it is valid. Date bounds are compared as instants. */
export function valueProblems(v: AnyValue): Problem[] {
  const out: Problem[] = [];
  switch (v.type) {
    case 'RANDOM_REGEXP':
      if (blank(v.value)) out.push({ field: 'value', key: 'checks.required' });
      else {
        try {
          new RegExp(v.value as string);
        } catch {
          out.push({ field: 'value', key: 'checks.badRegexp' });
        }
      }
      break;
    case 'RANDOM_STRING': {
      const n = num(v.length);
      if (n !== null && (!Number.isInteger(n) || n < 1)) out.push({ field: 'length', key: 'checks.lengthBelowOne' });
      break;
    }
    case 'RANDOM_LONG': {
      const from = num(v.from);
      const to = num(v.to);
      if (Number.isNaN(from) || (from !== null && !Number.isInteger(from))) out.push({ field: 'from', key: 'checks.integer' });
      if (Number.isNaN(to) || (to !== null && !Number.isInteger(to))) out.push({ field: 'to', key: 'checks.integer' });
      if (from !== null && to !== null && !Number.isNaN(from) && !Number.isNaN(to) && from > to) {
        out.push({ field: 'from', key: 'checks.fromAboveTo' });
      }
      break;
    }
    case 'RANDOM_NUMERIC': {
      const p = num(v.precision);
      const s = num(v.scale);
      if (p !== null && (!Number.isInteger(p) || p < 1)) out.push({ field: 'precision', key: 'checks.precisionBelowOne' });
      if (s !== null && (!Number.isInteger(s) || s < 0)) out.push({ field: 'scale', key: 'checks.scaleBelowZero' });
      break;
    }
    case 'RANDOM_DATE':
    case 'RANDOM_TIME':
    case 'RANDOM_DATE_TIME': {
      const from = time(v.from);
      const to = time(v.to);
      if (from !== null && to !== null && from > to) out.push({ field: 'from', key: 'checks.fromAboveTo' });
      break;
    }
    case 'RANDOM_DICTIONARY':
      if ((v.dictionary ?? []).some((e) => blank(e))) out.push({ field: 'dictionary', key: 'checks.emptyEntry' });
      break;
    case 'REST': {
      const c = num(v.collectionId);
      const r = num(v.requestId);
      if (c === null || Number.isNaN(c) || c < 1) out.push({ field: 'collectionId', key: 'checks.required' });
      if (r === null || Number.isNaN(r) || r < 1) out.push({ field: 'requestId', key: 'checks.required' });
      if (blank(v.jsonPath)) out.push({ field: 'jsonPath', key: 'checks.required' });
      break;
    }
    case 'EXCEL':
      for (const f of ['path', 'sheet', 'subType', 'index'] as const) if (blank(v[f])) out.push({ field: f, key: 'checks.required' });
      break;
    default:
      break;
  }
  return out;
}

/** Keys that stand more than once in a list, compared after trimming (each named once, trimmed). */
export function duplicateKeys(params: readonly { key?: string }[]): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const p of params) {
    const k = (p.key ?? '').trim();
    if (seen.has(k)) twice.add(k);
    seen.add(k);
  }
  return [...twice];
}

/** Problems of a whole list: blank keys (by row) and repeated keys. */
export function listProblems(params: readonly { key?: string; value?: ParamValue }[]): { blankRows: number[]; duplicates: string[]; valueRows: number[] } {
  const blankRows: number[] = [];
  const valueRows: number[] = [];
  params.forEach((p, i) => {
    if (blank(p.key)) blankRows.push(i);
    if (p.value && valueProblems(p.value as AnyValue).length > 0) valueRows.push(i);
  });
  return { blankRows, duplicates: duplicateKeys(params), valueRows };
}

/** "param-" and the smallest number from 1 up that no key of the list has. */
export function nextFreeKey(params: readonly { key?: string }[], from = 1): string {
  const used = new Set(params.map((p) => (p.key ?? '').trim()));
  let n = Math.max(1, from);
  while (used.has(`param-${n}`)) n++;
  return `param-${n}`;
}
