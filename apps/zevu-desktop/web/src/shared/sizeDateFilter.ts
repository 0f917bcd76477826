// The extended message filter of the queue pages (RabbitMQ, Artemis):
// "Тип поиска" date or size with a "От"/"До" pair. The form, its checks,
// and what "Применить" and "Очистить всё" do to the address (the chosen
// pair written, the other dropped, the page back to 1).

export type FilterKind = 'DATE' | 'SIZE';

export interface SizeDateForm {
  kind: FilterKind;
  /** local date-time texts of the date inputs ("2024-05-01T10:00:00") */
  fromDate: string;
  toDate: string;
  fromSize: string;
  toSize: string;
}

export const FILTER_KEYS = ['fromDate', 'toDate', 'fromSize', 'toSize'] as const;

export type FilterProblem = 'fromDateAfter' | 'toDateBefore' | 'fromSizeAbove' | 'toSizeBelow' | 'sizeNegative';
export type FilterProblems = Partial<Record<(typeof FILTER_KEYS)[number], FilterProblem>>;

/** A local date-time input text of an instant ("" without one). */
export function localInput(v: string | null): string {
  if (!v) return '';
  const d = new Date(v);
  if (Number.isNaN(d.getTime())) return '';
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export function filterFromAddress(params: URLSearchParams): SizeDateForm {
  const sized = params.has('fromSize') || params.has('toSize');
  return {
    kind: sized ? 'SIZE' : 'DATE',
    fromDate: localInput(params.get('fromDate')),
    toDate: localInput(params.get('toDate')),
    fromSize: params.get('fromSize') ?? '',
    toSize: params.get('toSize') ?? '',
  };
}

/** "Тип поиска" changed: the pair of the other kind is emptied. */
export function withKind(f: SizeDateForm, kind: FilterKind): SizeDateForm {
  return kind === 'SIZE' ? { ...f, kind, fromDate: '', toDate: '' } : { ...f, kind, fromSize: '', toSize: '' };
}

const isSize = (v: string) => /^\d+$/.test(v.trim());

export function checkFilter(f: SizeDateForm): FilterProblems {
  const out: FilterProblems = {};
  if (f.kind === 'DATE') {
    if (f.fromDate && f.toDate && new Date(f.fromDate).getTime() > new Date(f.toDate).getTime()) {
      out.fromDate = 'fromDateAfter';
      out.toDate = 'toDateBefore';
    }
    return out;
  }
  const a = f.fromSize.trim();
  const b = f.toSize.trim();
  if (a !== '' && !isSize(a)) out.fromSize = 'sizeNegative';
  if (b !== '' && !isSize(b)) out.toSize = 'sizeNegative';
  if (!out.fromSize && !out.toSize && a !== '' && b !== '' && Number(a) > Number(b)) {
    out.fromSize = 'fromSizeAbove';
    out.toSize = 'toSizeBelow';
  }
  return out;
}

/** "Применить": the chosen pair into the address (dates as RFC 3339 instants), the other pair dropped, page 1. */
export function applyFilter(params: URLSearchParams, f: SizeDateForm): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of FILTER_KEYS) next.delete(k);
  next.set('page', '1');
  if (f.kind === 'DATE') {
    for (const [k, v] of [['fromDate', f.fromDate], ['toDate', f.toDate]] as const) {
      const d = v ? new Date(v) : null;
      if (d && !Number.isNaN(d.getTime())) next.set(k, d.toISOString());
    }
  } else {
    if (f.fromSize.trim() !== '') next.set('fromSize', f.fromSize.trim());
    if (f.toSize.trim() !== '') next.set('toSize', f.toSize.trim());
  }
  return next;
}

/** "Очистить всё": both pairs gone, back to dates, page 1. */
export function clearFilter(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of FILTER_KEYS) next.delete(k);
  next.set('page', '1');
  return next;
}

export const emptyFilter = (): SizeDateForm => ({ kind: 'DATE', fromDate: '', toDate: '', fromSize: '', toSize: '' });

/** The address's filter values as a query (dates as instants, sizes as numbers). */
export function filterQuery(params: URLSearchParams): { fromDate?: Date; toDate?: Date; fromSize?: number; toSize?: number } {
  const q: { fromDate?: Date; toDate?: Date; fromSize?: number; toSize?: number } = {};
  for (const k of ['fromDate', 'toDate'] as const) {
    const v = params.get(k);
    const d = v ? new Date(v) : null;
    if (d && !Number.isNaN(d.getTime())) q[k] = d;
  }
  for (const k of ['fromSize', 'toSize'] as const) {
    const v = params.get(k);
    if (v && isSize(v)) q[k] = Number(v);
  }
  return q;
}
