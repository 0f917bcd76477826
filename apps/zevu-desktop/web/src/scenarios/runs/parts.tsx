// Pieces of the run pages: the status tags, the way back to the scenarios,
// the duration words, and the page and sort from the address.
import { Tag } from 'antd';
import { Link, useLocation, useSearchParams } from 'react-router';
import type { Model } from '../../api/models';
import { useLang, useTexts } from '../../i18n';
import { useChangeAddress, useFilledAddress } from '../../shared/addressNow';
import { durationCell, type DurationWords } from './format';
import { runsTexts } from './texts';
import './runs.css';
import { scenariosPaths } from '../paths';

type Status = Model<'ScenarioStatus'>;
type LaunchState = Model<'ScenarioLaunchState'>;

/** A scenario's status as the monitoring list shows it. */
export function StatusTag({ status }: { status: Status | undefined }) {
  const t = useTexts(runsTexts);
  if (!status) return null;
  return (
    <Tag className={`zevu-run-tag zevu-run-${status.toLowerCase()}`} data-status={status}>
      {t(`status.${status}`)}
    </Tag>
  );
}

/** A run's state as the run history shows it. */
export function StateTag({ state }: { state: LaunchState | undefined }) {
  const t = useTexts(runsTexts);
  if (!state) return null;
  const look = state === 'STARTED' ? 'running' : state.toLowerCase();
  return (
    <Tag className={`zevu-run-tag zevu-run-${look}`} data-state={state}>
      {t(`state.${state}`)}
    </Tag>
  );
}

export function useDurationWords(): (ms: number | undefined) => string {
  const t = useTexts(runsTexts);
  const lang = useLang();
  const forms = (u: keyof DurationWords) => ({ one: t(`duration.${u}.one`), few: t(`duration.${u}.few`), many: t(`duration.${u}.many`) });
  const words: DurationWords = { month: forms('month'), day: forms('day'), hour: forms('hour'), minute: forms('minute'), second: forms('second'), millisecond: forms('millisecond') };
  return (ms) => durationCell(ms, words, lang);
}

/** "Сценарии" › the scenario's name, linking back. */
export function Crumbs({ id, name }: { id: string; name: string | undefined }) {
  const t = useTexts(runsTexts);
  return (
    <nav className="zevu-run-crumbs" aria-label={t('crumbs')}>
      <Link to={scenariosPaths.root}>{t('scenarios')}</Link>
      <span aria-hidden> / </span>
      <Link to={scenariosPaths.scenario(id)} className="zevu-run-scenario-link">
        {name || id}
      </Link>
    </nav>
  );
}

const positive = (v: string | null) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : null;
};

/**
 * The page and page size of the address; missing ones are written (replacing
 * the entry, keeping the state the page was opened with). `changeAddress`
 * makes a change from the address as the router has it.
 */
export function usePageParams(defaultPerPage: number) {
  const [params] = useSearchParams();
  const loc = useLocation();
  const page = positive(params.get('page'));
  const perPage = positive(params.get('perPage'));
  const filled = (p: URLSearchParams) => {
    if (positive(p.get('page')) && positive(p.get('perPage'))) return null;
    const next = new URLSearchParams(p);
    if (!positive(p.get('page'))) next.set('page', '1');
    if (!positive(p.get('perPage'))) next.set('perPage', String(defaultPerPage));
    return next;
  };
  useFilledAddress(filled, { state: loc.state });
  const changeAddress = useChangeAddress();
  return { params, changeAddress, page: page ?? 1, perPage: perPage ?? defaultPerPage };
}

/** A table's page after its change: the one chosen, else (a sort) the address's own. */
export function tablePage(now: URLSearchParams, pagination: { current?: number }, action: string): string {
  return action === 'paginate' ? String(pagination.current ?? 1) : (now.get('page') ?? String(pagination.current ?? 1));
}

/** A table's sort as antd gives it. */
type TableSort = { order?: 'ascend' | 'descend' | null; columnKey?: unknown };

/**
 * Puts a run table's change into `next`: its sort ("sortBy", "sortOrder";
 * none when the sort is cleared) and its page (tablePage).
 */
export function putTableChange(next: URLSearchParams, pagination: { current?: number }, sorter: TableSort | TableSort[], action: string): void {
  const s = Array.isArray(sorter) ? sorter[0] : sorter;
  const dir = sortOrderOf(s?.order);
  if (dir && typeof s?.columnKey === 'string') {
    next.set('sortBy', s.columnKey);
    next.set('sortOrder', dir);
  } else {
    next.delete('sortBy');
    next.delete('sortOrder');
  }
  next.set('page', tablePage(next, pagination, action));
}

/** The table's sort as the backend takes it. */
export const sortOrderOf = (order: 'ascend' | 'descend' | null | undefined): 'ASC' | 'DESC' | undefined => (order === 'ascend' ? 'ASC' : order === 'descend' ? 'DESC' : undefined);
export const tableOrderOf = (order: string | null): 'ascend' | 'descend' | null => (order === 'ASC' ? 'ascend' : order === 'DESC' ? 'descend' : null);
