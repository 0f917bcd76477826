// The steps' properties without components: which fields each kind keeps
// and writes, the queue selector and message filter reduced to the broker
// family's fields, the partitions text, the filter form's rules, the checks
// made before a scenario is saved, and the small tests the forms make
// (is the destination complete, does the SQL read rows).
import type { NodeKind, StepData } from '../editor/model';
import { keptDestinations, type DestinationOf, type FilterField, type SelectorField, type StepDestination } from './families';

export type { FilterField, SelectorField };

/** A family a step reads from or sends to: its destination. */
export type Family = StepDestination;

/** A queue selector as the forms keep it: the broker and the family's destination. */
export type QueueSelector = { brokerName: string | null; brokerType: string | null } & Partial<Record<SelectorField, string | null>>;

export const ORDER_BY = ['NEWEST_FIRST', 'OLDEST_FIRST'] as const;
export const SEEK_DIRECTIONS = ['FORWARD', 'BACKWARD', 'TAILING'] as const;
export const STATUSES = ['READY', 'TAKEN', 'BURIED', 'DELAYED', 'DONE'] as const;

/** A message filter as the forms keep it. */
export type MessageFilter = { brokerType: string | null } & Partial<Record<FilterField, unknown>>;

/** The properties each kind keeps, besides `type` and `hasErrorEvent`. */
export const KIND_FIELDS: Readonly<Partial<Record<NodeKind, readonly string[]>>> = {
  TIMER: ['duration'],
  SEND_MESSAGE: ['templateHeaderId'],
  READ_MESSAGE: ['headerRegex', 'bindingRules', 'queueSelector'],
  READ_ALL_MESSAGES: ['queueSelector', 'messageFilter', 'resultProperty', 'bindingRules'],
  SEND_SQL: ['connectionCredentialsId', 'sql', 'bindingRules', 'resultProperty'],
  SCRIPT: ['script'],
  REST: ['collectionId', 'requestId', 'bindingRules', 'headersBindingRules'],
  SUB_SCENARIO: ['scenarioId', 'inputVariables', 'outputVariables'],
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Set: not null, not undefined, not an empty text, not an empty list. */
export const isSet = (v: unknown): boolean => v !== null && v !== undefined && v !== '' && !(Array.isArray(v) && v.length === 0);

/** The selector as written: broker name and type and the family's set fields; none without a type. */
export function reduceSelector(selector: unknown, destinationOf: DestinationOf = keptDestinations): Record<string, unknown> | undefined {
  if (!isObject(selector) || !isSet(selector.brokerType)) return undefined;
  const out: Record<string, unknown> = { brokerName: selector.brokerName ?? null, brokerType: selector.brokerType };
  const fields = destinationOf(selector.brokerType)?.keeps ?? [];
  for (const f of fields) if (isSet(selector[f])) out[f] = selector[f];
  return out;
}

/** The filter as written: its type and the family's set fields; none without a type. */
export function reduceFilter(filter: unknown, destinationOf: DestinationOf = keptDestinations): Record<string, unknown> | undefined {
  if (!isObject(filter) || !isSet(filter.brokerType)) return undefined;
  const out: Record<string, unknown> = { brokerType: filter.brokerType };
  const fields = destinationOf(filter.brokerType)?.filter ?? [];
  for (const f of fields) if (isSet(filter[f])) out[f] = filter[f];
  return out;
}

/** A task's stored properties: its type, error handling and the kind's own fields, selector and filter reduced. */
export function writeProperties(kind: NodeKind, data: StepData, destinationOf: DestinationOf = keptDestinations): Record<string, unknown> {
  const out: Record<string, unknown> = { type: kind, hasErrorEvent: data.hasErrorEvent ?? false };
  for (const field of KIND_FIELDS[kind] ?? []) {
    if (field === 'queueSelector') {
      const s = reduceSelector(data.queueSelector, destinationOf);
      if (s) out.queueSelector = s;
    } else if (field === 'messageFilter') {
      const f = reduceFilter(data.messageFilter, destinationOf);
      if (f) out.messageFilter = f;
    } else if (field in data) {
      out[field] = data[field];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Partitions

const PARTITIONS = /^\s*\d+(\s*,\s*\d+)*\s*$/;

/** Whether a partitions text is whole numbers separated by commas (blanks around the commas allowed). */
export const partitionsTextValid = (text: string): boolean => PARTITIONS.test(text);

/** The partitions of a valid text: distinct, ascending; null for an invalid one. */
export function parsePartitions(text: string): number[] | null {
  if (!partitionsTextValid(text)) return null;
  return [...new Set(text.split(',').map((p) => Number(p.trim())))].sort((a, b) => a - b);
}

export const partitionsText = (list: unknown): string => (Array.isArray(list) ? list.join(', ') : '');

// ---------------------------------------------------------------------------
// Destinations

/** Whether the selector names a whole destination for a single-message read (and its drawers may open). */
export function readDestinationComplete(s: QueueSelector | null | undefined, destinationOf: DestinationOf = keptDestinations): boolean {
  const need = s ? destinationOf(s.brokerType)?.readOne : undefined;
  return !!s && !!need && need.every((f) => isSet(s[f]));
}

/** Whether the selector names a whole destination for reading all messages. */
export function readAllDestinationComplete(s: QueueSelector | null | undefined, destinationOf: DestinationOf = keptDestinations): boolean {
  const family = s ? destinationOf(s.brokerType) : undefined;
  return !!s && !!family && family.required.every(([f]) => isSet(s[f]));
}

const withoutComments = (sql: string) => sql.replace(/--[^\n]*/g, ' ').replace(/\/\*[\s\S]*?\*\//g, ' ');

/**
 * Whether the SQL reads rows, so an empty mapping deserves a warning: one of
 * its statements begins (comments and opening parentheses aside) with a
 * query's keyword. "SELECT 1" reads a row; an INSERT … SELECT reads none.
 */
export const sqlSelects = (sql: string | null | undefined): boolean =>
  withoutComments(sql ?? '')
    .split(';')
    .some((s) => /^[\s(]*(select|with|values|table|show|explain)\b/i.test(s));

// ---------------------------------------------------------------------------
// Rules

/** The message keys the rules name (texts in texts.ts under `rules`). */
export type RuleKey =
  | 'broker' | 'brokerType' | 'topic' | 'queue' | 'address' | 'stream' | 'group' | 'space' | 'headerRegex' | 'resultProperty'
  | 'dateOrder' | 'dateOrderTo' | 'sizeOrder' | 'sizeOrderTo' | 'offsetOrder' | 'offsetOrderTo' | 'negative' | 'partitions' | 'required';

function selectorRules(s: QueueSelector | undefined, readAll: boolean, destinationOf: DestinationOf): RuleKey[] {
  const out: RuleKey[] = [];
  if (!isSet(s?.brokerName)) out.push('broker');
  if (!isSet(s?.brokerType)) out.push('brokerType');
  const family = destinationOf(s?.brokerType);
  if (!family || (!readAll && !family.readOne)) return out;
  for (const [field, key] of family.required) if (!isSet(s?.[field])) out.push(key);
  return out;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : null);
const time = (v: unknown): number | null => {
  if (v instanceof Date) return v.getTime();
  if (typeof v !== 'string' || v === '') return null;
  const t = Date.parse(v);
  return Number.isNaN(t) ? null : t;
};

export type FilterProblems = Partial<Record<FilterField | 'resultProperty', RuleKey>>;

/** The filter form's problems by field (only the family's fields count). */
export function filterProblems(family: Family, f: Partial<Record<FilterField, unknown>> & { partitionsText?: string }, resultProperty: string | null | undefined): FilterProblems {
  const fields = new Set(family.filter);
  const out: FilterProblems = {};
  if (fields.has('partitions') && f.partitionsText !== undefined && f.partitionsText.trim() !== '' && !partitionsTextValid(f.partitionsText)) out.partitions = 'partitions';
  if (fields.has('fromDate')) {
    const a = time(f.fromDate);
    const b = time(f.toDate);
    if (a !== null && b !== null && a > b) {
      out.fromDate = 'dateOrder';
      out.toDate = 'dateOrderTo';
    }
  }
  const pair = (from: FilterField, to: FilterField, order: RuleKey, orderTo: RuleKey) => {
    if (!fields.has(from)) return;
    const a = num(f[from]);
    const b = num(f[to]);
    if (a !== null && a < 0) out[from] = 'negative';
    if (b !== null && b < 0) out[to] = 'negative';
    if (a !== null && b !== null && a >= 0 && b >= 0 && a > b) {
      out[from] = order;
      out[to] = orderTo;
    }
  };
  pair('fromSize', 'toSize', 'sizeOrder', 'sizeOrderTo');
  pair('fromOffset', 'toOffset', 'offsetOrder', 'offsetOrderTo');
  if (!isSet(typeof resultProperty === 'string' ? resultProperty.trim() : resultProperty)) out.resultProperty = 'resultProperty';
  return out;
}

export type PathRule = {
  enabled?: boolean;
  sourcePath?: string;
  propertyName?: string;
};

/** The rows of an enabled binding rule that lack a text: index and which field. */
export function pathRuleProblems(rules: readonly PathRule[]): { index: number; field: 'sourcePath' | 'propertyName' }[] {
  const out: { index: number; field: 'sourcePath' | 'propertyName' }[] = [];
  rules.forEach((r, index) => {
    if (!r.enabled) return;
    if (!(r.sourcePath ?? '').trim()) out.push({ index, field: 'sourcePath' });
    if (!(r.propertyName ?? '').trim()) out.push({ index, field: 'propertyName' });
  });
  return out;
}

/** The checks of a step kind before the scenario is saved, as message keys (each once, in order). */
export function stepRules(kind: NodeKind, data: Record<string, unknown>, destinationOf: DestinationOf = keptDestinations): RuleKey[] {
  const out: RuleKey[] = [];
  const selector = isObject(data.queueSelector) ? (data.queueSelector as QueueSelector) : undefined;
  if (kind === 'READ_MESSAGE') {
    out.push(...selectorRules(selector, false, destinationOf));
    if (!isSet(typeof data.headerRegex === 'string' ? data.headerRegex.trim() : data.headerRegex)) out.push('headerRegex');
  } else if (kind === 'READ_ALL_MESSAGES') {
    out.push(...selectorRules(selector, true, destinationOf));
    if (!isSet(typeof data.resultProperty === 'string' ? data.resultProperty.trim() : data.resultProperty)) out.push('resultProperty');
    const filter = isObject(data.messageFilter) ? data.messageFilter : undefined;
    const family = destinationOf(filter?.brokerType) ?? destinationOf(selector?.brokerType);
    if (filter && family) {
      const p = filterProblems(family, filter, 'x');
      for (const key of [p.toDate, p.fromSize, p.toSize, p.fromOffset, p.toOffset]) {
        if (key === 'dateOrderTo' || key === 'sizeOrderTo' || key === 'offsetOrderTo' || key === 'negative') out.push(key);
      }
    }
    if (Array.isArray(data.bindingRules) && pathRuleProblems(data.bindingRules as PathRule[]).length) out.push('required');
  }
  return [...new Set(out)];
}

// ---------------------------------------------------------------------------
// Variable maps of a sub-scenario

export type MapRow = {
  key: string;
  value: string;
};

export const rowsOfMap = (m: unknown): MapRow[] =>
  isObject(m) ? Object.entries(m).map(([key, value]) => ({ key, value: typeof value === 'string' ? value : String(value ?? '') })) : [];

/** The map of the rows whose key is not blank (a missing value an empty text). */
export function mapOfRows(rows: readonly MapRow[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const r of rows) if (r.key.trim() !== '') out[r.key.trim()] = r.value ?? '';
  return out;
}

/**
 * Whether a trial run must ask first: anything but one SELECT (comments and
 * opening parentheses aside) may change the database, and a trial run really
 * runs it. A SELECT … INTO makes a table, so it asks too.
 */
export function trialNeedsQuestion(sql: string): boolean {
  const bare = withoutComments(sql);
  const statements = bare.split(';').map((s) => s.trim()).filter(Boolean);
  if (statements.length !== 1) return statements.length > 1;
  const s = statements[0].replace(/^[\s(]+/, '');
  return !/^select\b/i.test(s) || /\binto\b/i.test(s);
}
