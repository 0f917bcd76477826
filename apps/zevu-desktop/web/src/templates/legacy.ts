// Templates stored before parameter values had kinds of their own carry
// `params`: {key, type, value} items. They are read in today's form.
import type { Model } from '../api/models';
import type { Param } from '../params';

type LegacyParam = Model<'LegacyParam'>;
type StringValue = Model<'StringParamValueDto'>;
type AnyKind = Model<'ParamValueDto'>;

/**
 * One old parameter in today's form: "STRING" and "DEFAULT" keep their
 * fixed value; the random, current-date, spreadsheet and request kinds keep
 * their kind alone (their settings were never stored). Without a type, a
 * value makes a fixed string and no value a DEFAULT. Items without a key
 * are dropped.
 */
export function fromLegacyParam(p: LegacyParam): Param | null {
  const key = p.key ?? '';
  if (key.trim() === '') return null;
  const type = p.type ?? (p.value !== undefined && p.value !== '' ? 'STRING' : 'DEFAULT');
  if (type === 'STRING' || type === 'DEFAULT') {
    const value: StringValue = { type, value: p.value ?? '' };
    return { key, value };
  }
  const value: AnyKind = { type };
  return { key, value };
}

/** A template's parameters: `paramsV1` when it has any, else its old `params` converted. */
export function templateParams(t: { params?: readonly LegacyParam[]; paramsV1?: readonly Param[] } | undefined): Param[] {
  if (!t) return [];
  if (t.paramsV1 && t.paramsV1.length > 0) return [...t.paramsV1];
  return (t.params ?? []).map(fromLegacyParam).filter((p): p is Param => p !== null);
}
