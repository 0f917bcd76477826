// The run history's filter and sort between the page address and the
// backend: the address keeps the local date-times as "dd-MM-yyyy HH:mm:ss";
// the backend gets the instants they name (the client writes them in UTC).
import type { GetScenarioHistoryParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { isLaunchState, parseLocalDate, runDate } from './format';

type DateKind = Model<'ScenarioLaunchDateSearchType'>;
type LaunchType = Model<'ScenarioLaunchType'>;
type SortField = Model<'ScenarioLaunchSortField'>;

const DATE_KINDS: readonly DateKind[] = ['LAUNCH', 'PERIOD', 'COMPLETION'];
const LAUNCH_TYPES: readonly LaunchType[] = ['USER', 'SCHEDULE'];
const SORT_FIELDS: readonly SortField[] = ['START_TIME', 'END_TIME', 'DURATION'];
export const isDateKind = (v: unknown): v is DateKind => DATE_KINDS.some((k) => k === v);
export const isLaunchType = (v: unknown): v is LaunchType => LAUNCH_TYPES.some((k) => k === v);
const isSortField = (v: unknown): v is SortField => SORT_FIELDS.some((k) => k === v);
export { DATE_KINDS, LAUNCH_TYPES };

export interface HistoryFilter {
  dateSearchType: DateKind | null;
  startTime: Date | null;
  endTime: Date | null;
  state: Model<'ScenarioLaunchState'> | null;
  initiator: LaunchType | null;
}

export const emptyFilter = (): HistoryFilter => ({ dateSearchType: null, startTime: null, endTime: null, state: null, initiator: null });

export const FILTER_PARAMS = ['dateSearchType', 'startTime', 'endTime', 'state', 'initiator'] as const;

/** The filter the address holds. */
export function filterOf(params: URLSearchParams): HistoryFilter {
  const kind = params.get('dateSearchType');
  const state = params.get('state');
  const initiator = params.get('initiator');
  return {
    dateSearchType: isDateKind(kind) ? kind : null,
    startTime: parseLocalDate(params.get('startTime')),
    endTime: parseLocalDate(params.get('endTime')),
    state: isLaunchState(state) ? state : null,
    initiator: isLaunchType(initiator) ? initiator : null,
  };
}

/** The address with the filter confirmed: page 1, each value written, each empty one removed. */
export function withFilter(params: URLSearchParams, f: HistoryFilter): URLSearchParams {
  const next = new URLSearchParams(params);
  const put = (k: (typeof FILTER_PARAMS)[number], v: string | null) => (v ? next.set(k, v) : next.delete(k));
  put('dateSearchType', f.dateSearchType);
  put('startTime', f.startTime ? runDate(f.startTime) : null);
  put('endTime', f.endTime ? runDate(f.endTime) : null);
  put('state', f.state);
  put('initiator', f.initiator);
  next.set('page', '1');
  return next;
}

/** The filter's problems: "Выполнение" needs both dates. */
export const filterMissing = (f: HistoryFilter) => ({ startTime: f.dateSearchType === 'PERIOD' && !f.startTime, endTime: f.dateSearchType === 'PERIOD' && !f.endTime });

/** What `GetScenarioHistory` gets: each value only when the address has it. */
export function historyQuery(scenarioId: number, params: URLSearchParams, page: number, perPage: number): GetScenarioHistoryParams {
  const f = filterOf(params);
  const q: GetScenarioHistoryParams = { scenarioId, page, perPage };
  if (f.state) q.state = f.state;
  if (f.dateSearchType) q.dateSearchType = f.dateSearchType;
  if (f.startTime) q.startDate = f.startTime;
  if (f.endTime) q.endDate = f.endTime;
  if (f.initiator) q.launchType = f.initiator;
  const sortBy = params.get('sortBy');
  const sortOrder = params.get('sortOrder');
  if (isSortField(sortBy)) q.sortBy = sortBy;
  if (sortOrder === 'ASC' || sortOrder === 'DESC') q.sortOrder = sortOrder;
  return q;
}
