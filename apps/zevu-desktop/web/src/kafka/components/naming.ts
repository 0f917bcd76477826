// Subject names of a new Schema Registry schema: the record name read from
// the schema and the subject each naming strategy makes of it.
import type { Model } from '../../api/models';

export type SchemaType = Model<'KafkaSrSchemaTypeEnum'>;
export type Compatibility = Model<'KafkaSrCompatibilityModeEnum'>;

export const SCHEMA_TYPES: SchemaType[] = ['JSON', 'AVRO', 'PROTOBUF'];
export const COMPATIBILITY_MODES: Compatibility[] = ['BACKWARD', 'BACKWARD_TRANSITIVE', 'FORWARD', 'FORWARD_TRANSITIVE', 'FULL', 'FULL_TRANSITIVE', 'NONE'];
export const STRATEGIES = ['Topic Name', 'Topic + Record Name', 'Record Name', 'Custom'] as const;
export type Strategy = (typeof STRATEGIES)[number];

/** The first string member named `member` anywhere in a JSON value, depth first in document order. */
function firstMember(value: unknown, member: string): string | undefined {
  if (Array.isArray(value)) {
    for (const v of value) {
      const found = firstMember(v, member);
      if (found !== undefined) return found;
    }
    return undefined;
  }
  if (value && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) {
      if (k === member && typeof v === 'string') return v;
      const found = firstMember(v, member);
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

/**
 * The record name of a schema: the first "name" of an Avro schema, the first
 * "title" of a JSON schema, the word after the first "message" that starts a
 * line of a Protobuf schema. Empty when the schema names none (or is unreadable).
 */
export function recordName(schema: string, type: SchemaType): string {
  if (type === 'PROTOBUF') return /^\s*message\s+([A-Za-z_][\w.]*)/m.exec(schema)?.[1] ?? '';
  try {
    return firstMember(JSON.parse(schema), type === 'AVRO' ? 'name' : 'title') ?? '';
  } catch {
    return '';
  }
}

export interface NamingInput {
  strategy?: Strategy;
  topic?: string;
  part?: 'key' | 'value';
  record?: string;
  custom?: string;
}

/** The subject a strategy names, or empty while what it needs is missing. */
export function subjectName({ strategy, topic = '', part = 'value', record = '', custom = '' }: NamingInput): string {
  const t = topic.trim();
  switch (strategy) {
    case 'Topic Name':
      return t ? `${t}-${part}` : '';
    case 'Topic + Record Name':
      return t && record ? `${t}-${record}` : '';
    case 'Record Name':
      return record;
    case 'Custom':
      return custom.trim();
    default:
      return '';
  }
}

/** A schema as shown: JSON schemas pretty-printed with two blanks, the others as they are. */
export function shownSchema(schema: string | undefined, type: SchemaType | undefined): string {
  if (!schema) return '';
  if (type === 'PROTOBUF') return schema;
  try {
    return JSON.stringify(JSON.parse(schema), null, 2);
  } catch {
    return schema;
  }
}

/** The first 180 characters of a schema, with "..." when it is longer. */
export const schemaPreview = (schema = '') => (schema.length > 180 ? `${schema.slice(0, 180)}...` : schema);

/** One tag per mode but NONE, green when the check's answer lists it. */
export function compatibilityTags(passed: readonly Compatibility[]): { mode: Compatibility; ok: boolean }[] {
  return COMPATIBILITY_MODES.filter((m) => m !== 'NONE').map((mode) => ({ mode, ok: passed.includes(mode) }));
}
