// A searchable choice over a paged backend list: page 1 of 10 entries when
// the list first opens, the typed search applied 500 ms after the last key,
// the next page when the open list is scrolled to its end while the answer
// says more pages exist. The stored value is always offered, also when it is
// not among the loaded entries.
import { useInfiniteQuery, type QueryKey } from '@tanstack/react-query';
import { Select, Spin } from 'antd';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTexts } from '../../i18n';
import { stepsTexts } from './texts';

export const PAGE_SIZE = 10;
export const SEARCH_DELAY = 500;

export interface Choice<V extends string | number = string> {
  value: V;
  label: ReactNode;
  /** the text the choice is known by (the label when it is text) */
  text: string;
  disabled?: boolean;
}

export interface ChoicePage<V extends string | number> {
  items: Choice<V>[];
  pageCount?: number;
}

export interface PagedSelectProps<V extends string | number> {
  id: string;
  label: string;
  value: V | null | undefined;
  /** the stored value's text when it is not among the loaded entries (its name read apart) */
  storedText?: string;
  queryKey: QueryKey;
  fetchPage: (q: { search?: string; page: number; perPage: number }) => Promise<ChoicePage<V>>;
  onChange: (value: V, choice: Choice<V> | undefined) => void;
  disabled?: boolean;
  /** the stored value shown as a disabled option (its broker is gone) */
  storedDisabled?: boolean;
  'aria-describedby'?: string;
}

/** The next page to load: pages loaded + 1 while below the answer's page count. */
export function nextPageOf(lastPageCount: number | undefined, loaded: number): number | undefined {
  return (lastPageCount ?? 1) > loaded ? loaded + 1 : undefined;
}

export function PagedSelect<V extends string | number>(props: PagedSelectProps<V>) {
  const t = useTexts(stepsTexts);
  const { value, disabled } = props;
  const [open, setOpen] = useState(false);
  const [used, setUsed] = useState(false);
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed.trim()), SEARCH_DELAY);
    return () => clearTimeout(timer);
  }, [typed]);

  const list = useInfiniteQuery({
    queryKey: [...props.queryKey, 'paged', search],
    queryFn: ({ pageParam }) => props.fetchPage({ search: search || undefined, page: pageParam, perPage: PAGE_SIZE }),
    initialPageParam: 1,
    getNextPageParam: (last, all) => nextPageOf(last.pageCount, all.length),
    enabled: used && !disabled,
  });

  const options = useMemo(() => {
    const loaded = (list.data?.pages ?? []).flatMap((p) => p.items);
    const seen = new Set<V>();
    const out: { value: V; label: ReactNode; title: string; disabled?: boolean }[] = [];
    for (const c of loaded) {
      if (seen.has(c.value)) continue;
      seen.add(c.value);
      out.push({ value: c.value, label: c.label, title: c.text, disabled: c.disabled });
    }
    if (value !== null && value !== undefined && value !== '' && !seen.has(value)) {
      const text = props.storedText ?? String(value);
      out.unshift({ value, label: text, title: text, disabled: props.storedDisabled });
    }
    return out;
  }, [list.data, value, props.storedText, props.storedDisabled]);

  return (
    <Select<V>
      id={props.id}
      aria-describedby={props['aria-describedby']}
      className="zevu-step-select nodrag"
      placeholder={props.label}
      showSearch
      filterOption={false}
      searchValue={typed}
      onSearch={setTyped}
      value={value === null || value === undefined || value === '' ? undefined : value}
      disabled={disabled}
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (o) setUsed(true);
        else setTyped('');
      }}
      onChange={(v) => {
        const choice = (list.data?.pages ?? []).flatMap((p) => p.items).find((c) => c.value === v);
        props.onChange(v, choice);
      }}
      options={options}
      optionLabelProp="label"
      notFoundContent={list.isFetching ? <Spin size="small" /> : t('common.noData')}
      onPopupScroll={(e) => {
        const el = e.currentTarget;
        if (el.scrollTop + el.clientHeight >= el.scrollHeight - 4 && list.hasNextPage && !list.isFetchingNextPage) void list.fetchNextPage();
      }}
      popupRender={(menu) => (
        <>
          {menu}
          {list.isFetchingNextPage ? <div className="zevu-step-select-more"><Spin size="small" /></div> : null}
        </>
      )}
      popupMatchSelectWidth={false}
      style={{ width: '100%' }}
    />
  );
}

/** A choice over a list read whole (the templated queues, the brokers), searched in the page. */
export function LocalSelect<V extends string | number>({
  id, label, value, choices, onChange, disabled, loading, storedText, storedDisabled,
}: {
  id: string;
  label: string;
  value: V | null | undefined;
  choices: Choice<V>[];
  onChange: (value: V) => void;
  disabled?: boolean;
  loading?: boolean;
  storedText?: string;
  storedDisabled?: boolean;
}) {
  const t = useTexts(stepsTexts);
  const options = useMemo(() => {
    const out = choices.map((c) => ({ value: c.value, label: c.label, title: c.text, disabled: c.disabled }));
    if (value !== null && value !== undefined && value !== '' && !choices.some((c) => c.value === value)) {
      const text = storedText ?? String(value);
      out.unshift({ value, label: text, title: text, disabled: storedDisabled });
    }
    return out;
  }, [choices, value, storedText, storedDisabled]);
  return (
    <Select<V>
      id={id}
      className="zevu-step-select nodrag"
      placeholder={label}
      showSearch
      optionFilterProp="title"
      value={value === null || value === undefined || value === '' ? undefined : value}
      disabled={disabled}
      loading={loading}
      onChange={(v) => onChange(v)}
      options={options}
      notFoundContent={loading ? <Spin size="small" /> : t('common.noData')}
      popupMatchSelectWidth={false}
      style={{ width: '100%' }}
    />
  );
}
