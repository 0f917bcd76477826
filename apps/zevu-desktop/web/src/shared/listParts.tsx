// Pieces of the broker families' list and detail screens: the states of a
// read, a review of labelled values, a name/value table, yes/no tags, a
// list's page, page size and search from the address, its search box, its
// switches and its server-side pager, the star column of its rows; changes
// that build on each other.
import { Descriptions, Empty, Input, Pagination, Spin, Switch, Table, Tag } from 'antd';
import type { ColumnType } from 'antd/es/table';
import { useRef, type ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import { useUserSettings } from './settings';
import { useTexts, type KeyOf } from '../i18n';
import { useChangeAddress } from './addressNow';
import { positiveParam } from './listAddress';
import type { Favorite } from './favorites/favorites';
import { FavoriteCellContent } from './favorites/FavoriteButton';
import type { favoriteTexts } from './favorites/texts';
import { LoadFailed } from './LoadFailed';
import { sharedTexts } from './texts';
import { useDebouncedParam } from './useDebouncedParam';
import './listParts.css';

/** A read's error and loading states around its content. */
export function ReadState({ pending, error, onRetry, children }: { pending: boolean; error: unknown; onRetry?: () => void; children?: ReactNode }) {
  if (error) return <LoadFailed error={error} onRetry={onRetry} />;
  if (pending) {
    return (
      <div className="zevu-list-loading" role="status" aria-busy="true">
        <Spin />
      </div>
    );
  }
  return <>{children}</>;
}

/** Labelled values, two to a row; each value carries data-stat={key}. */
export function Review({ items, screen }: { items: readonly { key: string; label: ReactNode; value: ReactNode }[]; screen: string }) {
  return (
    <Descriptions
      className="zevu-review"
      data-screen={screen}
      bordered
      size="small"
      column={2}
      items={items.map((i) => ({ key: i.key, label: i.label, children: <span data-stat={i.key}>{i.value ?? ''}</span> }))}
    />
  );
}

export function YesNo({ value }: { value: boolean | undefined | null }) {
  const t = useTexts(sharedTexts);
  return <Tag data-value={value ? 'true' : 'false'}>{value ? t('common.yes') : t('common.no')}</Tag>;
}

/** Any value as a cell's text (objects as JSON). */
export function shown(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

/** A settings answer as a name/value table. */
export function NameValueTable({ data, screen }: { data: Record<string, unknown> | undefined; screen: string }) {
  const t = useTexts(sharedTexts);
  const rows = Object.entries(data ?? {}).map(([name, value]) => ({ name, value: shown(value) }));
  return (
    <Table
      className="zevu-name-values"
      data-screen={screen}
      size="small"
      rowKey="name"
      pagination={false}
      dataSource={rows}
      locale={{ emptyText: <Empty description={t('common.noData')} /> }}
      columns={[
        { key: 'name', title: t('common.name'), dataIndex: 'name', width: '40%' },
        { key: 'value', title: t('common.value'), dataIndex: 'value' },
      ]}
    />
  );
}

/** A list's page, page size and search from the address (20 per page, page 1). */
export function useListParams() {
  const [params] = useSearchParams();
  const [search, setSearch] = useDebouncedParam('search');
  const page = positiveParam(params.get('page'), 1);
  const perPage = positiveParam(params.get('perPage'), 20);
  const searched = params.get('search')?.trim() || undefined;
  const changeAddress = useChangeAddress();
  const setPage = (p: number) => changeAddress((next) => void next.set('page', String(p)));
  return { params, changeAddress, search, setSearch, searched, page, perPage, setPage };
}

export function SearchBox({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const t = useTexts(sharedTexts);
  return <Input.Search allowClear style={{ width: 350 }} placeholder={t('common.search')} aria-label={t('common.search')} value={value} onChange={(e) => onChange(e.target.value)} />;
}

/** A switch kept in the address as "true" (absent when off); a change goes back to page 1. */
export function useAddressSwitch(name: string): [boolean, (on: boolean) => void] {
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const on = params.get(name) === 'true';
  const set = (v: boolean) =>
    changeAddress((next) => {
      if (v) next.set(name, 'true');
      else next.delete(name);
      next.set('page', '1');
    });
  return [on, set];
}

/**
 * The switches of a list whose values are kept both in the address (as
 * "true"/"false") and in the stored search settings (`withStored` puts one
 * there): a change goes to both, back to page 1.
 */
export function useStoredSwitch<N extends string>(withStored: (search: Record<string, unknown>, name: N, on: boolean) => Record<string, unknown>): (name: N, on: boolean) => void {
  const settings = useUserSettings();
  const changeAddress = useChangeAddress();
  const changeStored = useChained(settings.searchSettings, (searchSettings) => settings.update({ searchSettings }));
  return (name, on) => {
    changeAddress((next) => {
      next.set(name, String(on));
      next.set('page', '1');
    });
    changeStored((s) => withStored(s, name, on));
  };
}

/** A list's switch kept in the address (see useAddressSwitch). */
export function AddressSwitch({ name, label }: { name: string; label: string }) {
  const [on, set] = useAddressSwitch(name);
  return <ListSwitch label={label} checked={on} onChange={set} />;
}

/** A switch of a list's toolbar, its text beside it (a click on the text turns it too). */
export function ListSwitch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="zevu-list-switch">
      <Switch size="small" checked={checked} onChange={onChange} aria-label={label} /> {label}
    </label>
  );
}

/**
 * The first column of a list of a broker's named resources: the row's star,
 * a click on which adds or removes the favourite (and never opens the row).
 * `title` is the column's header, read by a screen reader only.
 */
export function favoriteColumn<T extends { name?: string }>({ title, of, isFavorite, starless, addedText, removedText }: {
  title: string;
  /** the favourite the rows are, but for their names */
  of: Omit<Favorite, 'resourceName'>;
  isFavorite: (row: T) => boolean;
  /** rows that cannot be a favourite: their cell stays empty */
  starless?: (row: T) => boolean;
  addedText?: KeyOf<typeof favoriteTexts>;
  removedText?: KeyOf<typeof favoriteTexts>;
}): ColumnType<T> {
  return {
    key: 'favorite',
    width: 40,
    title: <span className="zevu-sr-only">{title}</span>,
    render: (_v, r) =>
      starless?.(r) ? null : <FavoriteCellContent favorite={{ ...of, resourceName: r.name ?? '' }} isFavorite={isFavorite(r)} addedText={addedText} removedText={removedText} />,
  };
}

export function Pager({ page, perPage, pageCount, onChange }: { page: number; perPage: number; pageCount: number | undefined; onChange: (p: number) => void }) {
  const t = useTexts(sharedTexts);
  if (!pageCount || pageCount <= 1) return null;
  return (
    <Pagination
      className="zevu-list-pager"
      aria-label={t('common.pages')}
      current={page}
      pageSize={perPage}
      total={pageCount * perPage}
      showSizeChanger={false}
      onChange={onChange}
      style={{ marginTop: 12, textAlign: 'right' }}
    />
  );
}

/**
 * A change of `value` made from the value as the last change left it, even
 * when the screen has not yet been drawn with it: the router draws a new
 * address as a transition, so two quick clicks (two switches) would
 * otherwise both start from the same address and the second undo the first.
 */
export function useChained<T>(value: T, write: (v: T) => void): (change: (v: T) => T) => void {
  const drawn = useRef(value);
  drawn.current = value;
  const pending = useRef<{ from: T; next: T } | null>(null);
  return (change) => {
    const base = pending.current && pending.current.from === drawn.current ? pending.current.next : drawn.current;
    const next = change(base);
    pending.current = { from: drawn.current, next };
    write(next);
  };
}
