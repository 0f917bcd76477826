// Checks of a message value against a JSON schema, for the family pages'
// send forms. The validator interprets the schema (it compiles no code: the
// page's policy allows no eval).
import { Validator, type Schema } from '@cfworker/json-schema';

export interface SchemaProblem {
  message: string;
  /** where in the value, as a JSON pointer fragment ("#", "#/id") */
  path: string;
}

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/**
 * The problems of `value` (JSON text) against `schema` (JSON text) for the
 * field `field`: an unreadable schema or value gives one problem; a schema
 * of type "string" accepts anything; otherwise one problem per violation,
 * "<Field> <validator's message>" with its instance path.
 */
export function checkAgainstSchema(field: string, schema: string, value: string): SchemaProblem[] {
  let parsedSchema: unknown;
  try {
    parsedSchema = JSON.parse(schema);
  } catch {
    return [{ message: `Error in parsing the "${field}" field schema`, path: '#' }];
  }
  if (parsedSchema && typeof parsedSchema === 'object' && (parsedSchema as { type?: unknown }).type === 'string') return [];
  let parsedValue: unknown;
  try {
    parsedValue = JSON.parse(value);
  } catch {
    return [{ message: `Error in parsing the "${field}" field value`, path: '#' }];
  }
  let result;
  try {
    result = new Validator(parsedSchema as Schema, '2020-12', false).validate(parsedValue);
  } catch {
    return [{ message: `Error in parsing the "${field}" field schema`, path: '#' }];
  }
  if (result.valid) return [];
  return result.errors.map((e) => ({ message: `${capital(field)} ${e.error}`, path: e.instanceLocation }));
}
