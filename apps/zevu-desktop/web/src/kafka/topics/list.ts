// The topic list's address: its page, page size, search, switches and
// server-side sorting, and the GetTopics query made of them.
import type { GetTopicsParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';

export const PER_PAGE = 20;

type SortColumn = Extract<Model<'TopicColumnsToSort'>, 'NAME' | 'TOTAL_PARTITIONS' | 'SIZE'>;
export const SORTABLE: Record<string, SortColumn> = { name: 'NAME', partitions: 'TOTAL_PARTITIONS', size: 'SIZE' };

const flag = (v: string | null) => v === 'true';

/** The address with the missing defaults (page 1, 20 per page, the stored switches); null when nothing is missing. */
export function withListDefaults(params: URLSearchParams, stored: { showInternal: boolean; onlyFavorites: boolean }): URLSearchParams | null {
  const next = new URLSearchParams(params);
  let changed = false;
  const fill = (k: string, v: string) => {
    if (!next.has(k)) {
      next.set(k, v);
      changed = true;
    }
  };
  fill('perPage', String(PER_PAGE));
  fill('page', '1');
  fill('showInternal', String(stored.showInternal));
  fill('onlyFavorites', String(stored.onlyFavorites));
  return changed ? next : null;
}

/** A switch's change: the parameter set, the page back to 1. */
export function withSwitch(params: URLSearchParams, name: 'showInternal' | 'onlyFavorites', on: boolean): URLSearchParams {
  const next = new URLSearchParams(params);
  next.set(name, String(on));
  next.set('page', '1');
  return next;
}

type Order = 'ascend' | 'descend' | null | undefined;

/** A sort change from a table: sortBy and sortDirection set (or removed, for a column not in `sortable`), the page back to 1. */
export function withTableSort(params: URLSearchParams, column: string | undefined, order: Order, sortable: Record<string, unknown>): URLSearchParams {
  const next = new URLSearchParams(params);
  if (column && order && sortable[column]) {
    next.set('sortBy', column);
    next.set('sortDirection', order === 'ascend' ? 'asc' : 'desc');
  } else {
    next.delete('sortBy');
    next.delete('sortDirection');
  }
  next.set('page', '1');
  return next;
}

export const withSort = (params: URLSearchParams, column: string | undefined, order: Order) => withTableSort(params, column, order, SORTABLE);

function positive(v: string | null, fallback: number): number {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

/** The GetTopics query the address asks for. */
export function topicsQuery(cluster: string, params: URLSearchParams): GetTopicsParams {
  const q: GetTopicsParams = {
    clusterName: cluster,
    page: positive(params.get('page'), 1),
    perPage: positive(params.get('perPage'), PER_PAGE),
    showInternal: flag(params.get('showInternal')),
    onlyFavorites: flag(params.get('onlyFavorites')),
  };
  const search = params.get('q')?.trim();
  if (search) q.search = search;
  const by = SORTABLE[params.get('sortBy') ?? ''];
  if (by) {
    q.orderBy = by;
    q.sortOrder = params.get('sortDirection') === 'desc' ? 'DESC' : 'ASC';
  }
  return q;
}

/** The table's sort order of a column, as the address says. */
export function sortOrderOf(params: URLSearchParams, column: string): 'ascend' | 'descend' | null {
  if (params.get('sortBy') !== column) return null;
  return params.get('sortDirection') === 'desc' ? 'descend' : 'ascend';
}
