// The message tab's address: direction, seek type, depth, page, limit,
// search text and the extended filter; the defaults it is given, the
// checks of the filter, and the queries and the live start made of it.
import type { GetAllTopicMessagesParams, GetTopicMessagesParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { DEFAULT_SEARCH_DEPTH, depthValue } from '../../shared/searchDepth';
import type { LiveStart } from './liveTail';

export type Direction = Model<'SeekDirection'>;
export type SeekType = 'OFFSET' | 'TIMESTAMP';
export const DIRECTIONS: readonly Direction[] = ['FORWARD', 'BACKWARD', 'TAILING'];
export const PAGE_SIZES = [5, 10, 15, 20, 25] as const;
export const DEFAULT_LIMIT = 20;

/** Every parameter the extended filter writes ("Очистить всё" removes them). */
export const FILTER_PARAMS = ['fromOffset', 'toOffset', 'fromDate', 'toDate', 'partitions', 'keySerde', 'valueSerde', 'filterQueryType', 'seekTo'] as const;

export interface StoredKafkaSearch {
  seekDirection?: string;
  seekType?: string;
  searchDepth?: number;
}

const isDirection = (v: unknown): v is Direction => v === 'FORWARD' || v === 'BACKWARD' || v === 'TAILING';
const isSeekType = (v: unknown): v is SeekType => v === 'OFFSET' || v === 'TIMESTAMP';

/** The address with its missing defaults (page 1, limit 20, the stored or default direction, seek type and depth); null when none is missing. */
export function withMessageDefaults(params: URLSearchParams, stored: StoredKafkaSearch): URLSearchParams | null {
  const next = new URLSearchParams(params);
  let changed = false;
  const fill = (k: string, v: string) => {
    if (!next.get(k)) {
      next.set(k, v);
      changed = true;
    }
  };
  fill('page', '1');
  fill('limit', String(DEFAULT_LIMIT));
  // A topic opened anew shows its messages: the live tail is chosen each time, never the default.
  fill('seekDirection', isDirection(stored.seekDirection) && stored.seekDirection !== 'TAILING' ? stored.seekDirection : 'FORWARD');
  fill('seekType', isSeekType(stored.seekType) ? stored.seekType : 'OFFSET');
  fill('searchDepth', String(typeof stored.searchDepth === 'number' && stored.searchDepth > 0 ? stored.searchDepth : DEFAULT_SEARCH_DEPTH));
  return changed ? next : null;
}

export const directionOf = (params: URLSearchParams): Direction => {
  const v = params.get('seekDirection');
  return isDirection(v) ? v : 'FORWARD';
};
export const seekTypeOf = (params: URLSearchParams): SeekType => (params.get('seekType') === 'TIMESTAMP' ? 'TIMESTAMP' : 'OFFSET');

/** The partition list of the address: "partitions" ("0,2"), else the partitions of "seekTo" ("0::15,2::7"). */
export function partitionsOf(params: URLSearchParams): number[] {
  const list = params.get('partitions');
  const from = list !== null && list !== '' ? list.split(',') : (params.get('seekTo') ?? '').split(',').map((item) => item.split('::')[0]);
  const seen = new Set<number>();
  for (const s of from) {
    const n = Number(s.trim());
    if (s.trim() !== '' && Number.isInteger(n) && n >= 0) seen.add(n);
  }
  return [...seen].sort((a, b) => a - b);
}

const wholeOrUndefined = (v: string | null) => (v !== null && /^\d+$/.test(v.trim()) ? Number(v.trim()) : undefined);
const dateOrUndefined = (v: string | null) => {
  if (!v) return undefined;
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? undefined : d;
};

/** The extended filter as the form holds it. */
export interface FilterForm {
  seekType: SeekType;
  fromOffset: string;
  toOffset: string;
  /** local date-time texts of the date inputs ("2024-05-01T10:00:00") */
  fromDate: string;
  toDate: string;
  partitions: number[];
  keySerde?: string;
  valueSerde?: string;
}

/** A local date-time input text of an instant ("" without one). */
export function localInput(d: Date | undefined): string {
  if (!d) return '';
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export function filterFromAddress(params: URLSearchParams): FilterForm {
  return {
    seekType: seekTypeOf(params),
    fromOffset: params.get('fromOffset') ?? '',
    toOffset: params.get('toOffset') ?? '',
    fromDate: localInput(dateOrUndefined(params.get('fromDate'))),
    toDate: localInput(dateOrUndefined(params.get('toDate'))),
    partitions: partitionsOf(params),
    keySerde: params.get('keySerde') ?? undefined,
    valueSerde: params.get('valueSerde') ?? undefined,
  };
}

type FilterMessage = 'messages.negative' | 'messages.wholeNumber' | 'messages.fromOffsetAbove' | 'messages.toOffsetBelow' | 'messages.fromDateAfter' | 'messages.toDateBefore';
export type FilterProblems = Partial<Record<'fromOffset' | 'toOffset' | 'fromDate' | 'toDate', FilterMessage>>;

function offsetProblem(v: string): FilterMessage | undefined {
  const s = v.trim();
  if (s === '') return undefined;
  if (/^-\d+(\.\d+)?$/.test(s)) return 'messages.negative';
  if (!/^\d+$/.test(s)) return 'messages.wholeNumber';
  return undefined;
}

/** The filter's problems by field; none: it may be applied. */
export function checkFilter(f: FilterForm): FilterProblems {
  const out: FilterProblems = {};
  if (f.seekType === 'OFFSET') {
    const a = offsetProblem(f.fromOffset);
    const b = offsetProblem(f.toOffset);
    if (a) out.fromOffset = a;
    if (b) out.toOffset = b;
    if (!a && !b && f.fromOffset.trim() !== '' && f.toOffset.trim() !== '' && Number(f.fromOffset) > Number(f.toOffset)) {
      out.fromOffset = 'messages.fromOffsetAbove';
      out.toOffset = 'messages.toOffsetBelow';
    }
  } else if (f.fromDate && f.toDate && new Date(f.fromDate).getTime() > new Date(f.toDate).getTime()) {
    out.fromDate = 'messages.fromDateAfter';
    out.toDate = 'messages.toDateBefore';
  }
  return out;
}

/**
 * "Применить": the filter written into the address, the page back to 1;
 * offsets only with seek type offset, dates only with seek type timestamp
 * (as RFC 3339 instants); the partition list only when it is not all
 * partitions, sorted.
 */
export function applyFilter(params: URLSearchParams, f: FilterForm, allPartitions: readonly number[]): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of FILTER_PARAMS) next.delete(k);
  next.set('page', '1');
  next.set('seekType', f.seekType);
  const put = (k: string, v: string | undefined) => {
    if (v !== undefined && v.trim() !== '') next.set(k, v.trim());
  };
  if (f.seekType === 'OFFSET') {
    put('fromOffset', f.fromOffset);
    put('toOffset', f.toOffset);
  } else {
    const iso = (s: string) => (s ? new Date(s).toISOString() : undefined);
    put('fromDate', iso(f.fromDate));
    put('toDate', iso(f.toDate));
  }
  const chosen = [...new Set(f.partitions)].sort((a, b) => a - b);
  const all = allPartitions.length > 0 && allPartitions.every((p) => chosen.includes(p));
  if (chosen.length > 0 && !all) next.set('partitions', chosen.join(','));
  put('keySerde', f.keySerde);
  put('valueSerde', f.valueSerde);
  return next;
}

/** "Очистить всё": the filter's parameters removed, the page back to 1. */
export function clearFilter(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of FILTER_PARAMS) next.delete(k);
  next.set('page', '1');
  return next;
}

/** The filter parts both reads pass while the extended filter is open. */
function filterParts(params: URLSearchParams) {
  const out: Pick<GetTopicMessagesParams, 'partitions' | 'keySerde' | 'valueSerde' | 'fromOffset' | 'toOffset' | 'fromDate' | 'toDate' | 'filterQueryType'> = {};
  const partitions = params.get('partitions') ? partitionsOf(params) : [];
  if (partitions.length) out.partitions = partitions;
  const key = params.get('keySerde');
  const value = params.get('valueSerde');
  if (key) out.keySerde = key;
  if (value) out.valueSerde = value;
  if (seekTypeOf(params) === 'OFFSET') {
    const a = wholeOrUndefined(params.get('fromOffset'));
    const b = wholeOrUndefined(params.get('toOffset'));
    if (a !== undefined) out.fromOffset = a;
    if (b !== undefined) out.toOffset = b;
  } else {
    const a = dateOrUndefined(params.get('fromDate'));
    const b = dateOrUndefined(params.get('toDate'));
    if (a) out.fromDate = a;
    if (b) out.toDate = b;
  }
  const type = params.get('filterQueryType');
  if (type === 'STRING_CONTAINS' || type === 'GROOVY_SCRIPT') out.filterQueryType = type;
  return out;
}

/** The search the address asks for; null until its five settings are there, and in live mode. */
export function messagesQuery(cluster: string, topic: string, params: URLSearchParams, filterOpen: boolean): GetTopicMessagesParams | null {
  for (const k of ['page', 'limit', 'seekDirection', 'seekType', 'searchDepth']) if (!params.get(k)) return null;
  const direction = directionOf(params);
  if (direction === 'TAILING') return null;
  const q: GetTopicMessagesParams = {
    clusterName: cluster,
    topicName: topic,
    limit: Math.max(1, Number(params.get('limit')) || DEFAULT_LIMIT),
    page: Math.max(1, Number(params.get('page')) || 1),
    searchDepth: depthValue(params.get('searchDepth')),
    seekDirection: direction,
  };
  const text = params.get('q')?.trim();
  if (text) q.q = text;
  return filterOpen ? { ...q, ...filterParts(params) } : q;
}

/** The download's read: the search's filter without paging (the text as "search"). */
export function downloadQuery(cluster: string, topic: string, params: URLSearchParams, filterOpen: boolean): GetAllTopicMessagesParams {
  const q: GetAllTopicMessagesParams = { clusterName: cluster, topicName: topic, seekDirection: directionOf(params) === 'BACKWARD' ? 'BACKWARD' : 'FORWARD' };
  const text = params.get('q')?.trim();
  if (text) q.search = text;
  return filterOpen ? { ...q, ...filterParts(params) } : q;
}

/** The live tail's start object, from the address. */
export function liveStart(cluster: string, topic: string, params: URLSearchParams, defaults: { keySerde?: string; valueSerde?: string }): LiveStart {
  return {
    broker: cluster,
    topicName: topic,
    keySerde: params.get('keySerde') || defaults.keySerde,
    valueSerde: params.get('valueSerde') || defaults.valueSerde,
    partitions: params.get('partitions') ? partitionsOf(params) : [],
  };
}

/** A page size change: the limit set, the page back to 1. */
export function withLimit(params: URLSearchParams, limit: number): URLSearchParams {
  const next = new URLSearchParams(params);
  next.set('limit', String(limit));
  next.set('page', '1');
  return next;
}

/** In live mode a search text keeps the rows whose key or content contains it. */
export function liveFilter<T extends { key?: string; content?: string }>(rows: readonly T[], text: string): readonly T[] {
  const q = text.trim();
  if (!q) return rows;
  return rows.filter((r) => (r.key ?? '').includes(q) || (r.content ?? '').includes(q));
}
