// The consumer group pages' pure parts: the list's address and query, the
// offset reset's checks and body, and a group's topics and lag.
import type { GetConsumerGroupsPageParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { withTableSort } from '../topics/list';

export type GroupState = Model<'ConsumerGroupState'>;
export const STATES: readonly GroupState[] = ['COMPLETING_REBALANCE', 'DEAD', 'EMPTY', 'PREPARING_REBALANCE', 'STABLE', 'UNKNOWN'];
export const RESET_TYPES: readonly Model<'ConsumerGroupOffsetsResetType'>[] = ['EARLIEST', 'LATEST', 'TIMESTAMP', 'OFFSET'];
export const GROUPS_PER_PAGE = 20;

const ORDER: Record<string, Model<'ConsumerGroupOrdering'>> = { id: 'NAME', members: 'MEMBERS', state: 'STATE' };

export function withGroupDefaults(params: URLSearchParams): URLSearchParams | null {
  if (params.get('page') && params.get('perPage')) return null;
  const next = new URLSearchParams(params);
  if (!next.get('perPage')) next.set('perPage', String(GROUPS_PER_PAGE));
  if (!next.get('page')) next.set('page', '1');
  return next;
}

const positive = (v: string | null, d: number) => (Number.isInteger(Number(v)) && Number(v) > 0 ? Number(v) : d);

export function statesOf(params: URLSearchParams): GroupState[] {
  return (params.get('states') ?? '').split(',').filter((s): s is GroupState => (STATES as readonly string[]).includes(s));
}

export function groupsQuery(cluster: string, params: URLSearchParams): GetConsumerGroupsPageParams {
  const q: GetConsumerGroupsPageParams = {
    brokerName: cluster,
    page: positive(params.get('page'), 1),
    perPage: positive(params.get('perPage'), GROUPS_PER_PAGE),
  };
  const search = params.get('q')?.trim();
  if (search) q.search = search;
  const states = statesOf(params);
  if (states.length) q.states = states;
  const by = ORDER[params.get('sortBy') ?? ''];
  if (by) {
    q.orderBy = by;
    q.sortOrder = (params.get('sortDirection') ?? 'asc').toUpperCase() === 'DESC' ? 'DESC' : 'ASC';
  }
  return q;
}

/** "Поиск": the search text and the states written, the page back to 1. */
export function withGroupSearch(params: URLSearchParams, search: string, states: readonly string[]): URLSearchParams {
  const next = new URLSearchParams(params);
  if (search.trim()) next.set('q', search.trim());
  else next.delete('q');
  if (states.length) next.set('states', states.join(','));
  else next.delete('states');
  next.set('page', '1');
  return next;
}

/** "Очистить": the search, the states and the sorting removed. */
export function withoutGroupSearch(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of ['q', 'states', 'search', 'sortBy', 'sortDirection']) next.delete(k);
  return next;
}

export const withGroupSort = (params: URLSearchParams, column: string | undefined, order: 'ascend' | 'descend' | null | undefined) =>
  withTableSort(params, column, order, ORDER);

type Partition = Model<'KafkaConsumerGroupTopicPartition'>;

/** The group's topics in first-seen order, each with its partitions and the sum of their lag. */
export function groupTopics(partitions: readonly Partition[] | undefined): { topic: string; behind: number; partitions: Partition[] }[] {
  const by = new Map<string, Partition[]>();
  for (const p of partitions ?? []) by.set(p.topic, [...(by.get(p.topic) ?? []), p]);
  return [...by.entries()].map(([topic, ps]) => ({
    topic,
    behind: ps.reduce((n, p) => n + (p.messagesBehind ?? 0), 0),
    partitions: [...ps].sort((a, b) => a.partition - b.partition),
  }));
}

export interface ResetForm {
  topic: string;
  resetType: Model<'ConsumerGroupOffsetsResetType'>;
  partitions: number[];
  /** local date-time text ("2024-05-01T10:00:00") */
  date: string;
  /** per chosen partition, its offset as typed */
  offsets: Record<number, string>;
}

export type ResetProblems = { topic?: 'reset.required'; date?: 'reset.required'; offsets?: Record<number, 'reset.required' | 'reset.wholeNumber'> };

export function checkReset(f: ResetForm): ResetProblems {
  const out: ResetProblems = {};
  if (!f.topic) out.topic = 'reset.required';
  if (f.resetType === 'TIMESTAMP' && (!f.date || Number.isNaN(new Date(f.date).getTime()))) out.date = 'reset.required';
  if (f.resetType === 'OFFSET') {
    const bad: Record<number, 'reset.required' | 'reset.wholeNumber'> = {};
    for (const p of f.partitions) {
      const v = (f.offsets[p] ?? '').trim();
      if (v === '') bad[p] = 'reset.required';
      else if (!/^\d+$/.test(v)) bad[p] = 'reset.wholeNumber';
    }
    if (Object.keys(bad).length) out.offsets = bad;
  }
  return out;
}

export const hasProblems = (p: ResetProblems) => !!(p.topic || p.date || (p.offsets && Object.keys(p.offsets).length));

export function resetBody(f: ResetForm): Model<'KafkaConsumerGroupOffsetsReset'> {
  const body: Model<'KafkaConsumerGroupOffsetsReset'> = { topic: f.topic, resetType: f.resetType, partitions: [...f.partitions].sort((a, b) => a - b) };
  if (f.resetType === 'OFFSET') body.partitionsOffsets = body.partitions!.map((p) => ({ partition: p, offset: Number(f.offsets[p]) }));
  if (f.resetType === 'TIMESTAMP') body.resetToTimestamp = new Date(f.date).getTime();
  return body;
}
