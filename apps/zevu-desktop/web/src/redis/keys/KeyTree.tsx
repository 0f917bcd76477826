// The key tree: root keys page by page, a virtualised list of 40 px rows
// (10 beyond the view, the next page asked for within 5 rows of the end);
// a key with children opens (arrow, double click, right arrow) to its
// children one level deeper.
import { DownOutlined, RightOutlined } from '@ant-design/icons';
import { useInfiniteQuery, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Spin } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { getRedisChildKeys, getRedisKeys } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { deleteRedisKey } from '../../api/gen/operations';
import { redisKeys } from '../keys';
import { childLabel } from '../redis';
import { redisTexts } from '../texts';
import { useRefreshKeys } from '../ui';

type Key = Model<'RedisKeyDto'>;

export interface TreeQuery {
  search: string;
  sortOrder: 'ASC' | 'DESC';
  deepSearch: boolean;
  perPage: number;
}

export const ROW_HEIGHT = 40;
export const OVERSCAN = 10;
export const GAP = 4;
export const NEXT_PAGE_WITHIN = 5;

interface Row {
  key: Key;
  full: string;
  label: string;
  depth: number;
  open: boolean;
  loading: boolean;
}

/** The flattened rows of the tree: each opened key followed by its children. */
export function flatten(roots: Key[], children: Record<string, Key[] | 'loading'>, open: Set<string>): Row[] {
  const out: Row[] = [];
  const walk = (items: Key[], parent: string | null, depth: number) => {
    for (const k of items) {
      const full = k.shortKey ?? k.key ?? '';
      const isOpen = open.has(full);
      const c = children[full];
      out.push({ key: k, full, label: parent === null ? (k.key ?? full) : childLabel(full, parent), depth, open: isOpen, loading: isOpen && c === 'loading' });
      if (isOpen && Array.isArray(c)) walk(c, full, depth + 1);
    }
  };
  walk(roots, null, 0);
  return out;
}

export function KeyTree({ broker, query, selected, onSelect, onPages }: {
  broker: string;
  query: TreeQuery;
  selected: string | null;
  onSelect: (key: string | null) => void;
  onPages?: (pages: number) => void;
}) {
  const t = useTexts(redisTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const refresh = useRefreshKeys(broker);
  const pages = useInfiniteQuery({
    queryKey: redisKeys.keys(broker, { tree: query }),
    initialPageParam: 1,
    queryFn: ({ pageParam }) =>
      getRedisKeys({ brokerName: broker, search: query.search || undefined, sortOrder: query.sortOrder, deepSearch: query.deepSearch, page: pageParam, perPage: query.perPage }),
    getNextPageParam: (last, all) => (all.length < (last.pageCount ?? 0) ? all.length + 1 : undefined),
    refetchOnMount: 'always',
  });
  const roots = useMemo(() => (pages.data?.pages ?? []).flatMap((p) => p.items ?? []), [pages.data]);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [children, setChildren] = useState<Record<string, Key[] | 'loading'>>({});
  const [focus, setFocus] = useState(0);
  useEffect(() => {
    setOpen(new Set());
    setChildren({});
  }, [broker, query.search, query.sortOrder, query.deepSearch, query.perPage]);
  useEffect(() => onPages?.(pages.data?.pages.length ?? 0), [pages.data, onPages]);

  const rows = useMemo(() => flatten(roots, children, open), [roots, children, open]);
  const scroller = useRef<HTMLDivElement | null>(null);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: OVERSCAN, gap: GAP });
  const items = v.getVirtualItems();
  const last = items.length ? items[items.length - 1].index : -1;
  useEffect(() => {
    if (last >= rows.length - NEXT_PAGE_WITHIN && pages.hasNextPage && !pages.isFetchingNextPage) void pages.fetchNextPage();
  }, [last, rows.length, pages.hasNextPage, pages.isFetchingNextPage]);

  const toggle = async (row: Row) => {
    const next = new Set(open);
    if (open.has(row.full)) {
      next.delete(row.full);
      setOpen(next);
      return;
    }
    next.add(row.full);
    setOpen(next);
    setChildren((c) => ({ ...c, [row.full]: 'loading' }));
    try {
      const r = await qc.fetchQuery({
        queryKey: redisKeys.children(broker, row.full),
        queryFn: () => getRedisChildKeys({ brokerName: broker, key: row.full, sortOrder: query.sortOrder }),
        staleTime: 0,
      });
      setChildren((c) => ({ ...c, [row.full]: r.items ?? [] }));
    } catch (e) {
      setChildren((c) => {
        const copy = { ...c };
        delete copy[row.full];
        return copy;
      });
      setOpen((o) => {
        const copy = new Set(o);
        copy.delete(row.full);
        return copy;
      });
      fail(e);
    }
  };

  const remove = (row: Row, opener: HTMLElement | null) =>
    confirmDialog({
      message: t('keys.deleteQuestion', { keyName: row.full }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteRedisKey({ brokerName: broker, key: row.full });
          showSuccess(t('keys.deleted'));
          if (selected === row.full) onSelect(null);
          // An open parent's children were read when it opened: the key leaves them here.
          setChildren((c) => Object.fromEntries(Object.entries(c).map(([k, list]) => [k, Array.isArray(list) ? list.filter((x) => (x.shortKey ?? x.key) !== row.full) : list])));
          refresh();
        } catch (e) {
          fail(e);
        }
      },
    });

  const move = (to: number) => {
    const i = Math.max(0, Math.min(rows.length - 1, to));
    setFocus(i);
    v.scrollToIndex(i);
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-index="${i}"]`)?.focus());
  };
  const onKey = (e: React.KeyboardEvent, row: Row, i: number) => {
    const hasChildren = (row.key.childCount ?? 0) > 0;
    if (e.key === 'ArrowDown') move(i + 1);
    else if (e.key === 'ArrowUp') move(i - 1);
    else if (e.key === 'ArrowRight' && hasChildren && !row.open) void toggle(row);
    else if (e.key === 'ArrowLeft' && row.open) void toggle(row);
    else if (e.key === 'Enter' || e.key === ' ') onSelect(row.full);
    else return;
    e.preventDefault();
  };

  if (pages.error) return <LoadFailed error={pages.error} onRetry={() => void pages.refetch()} />;
  return (
    <div className="zevu-redis-tree-wrap">
      <div ref={scroller} className="zevu-redis-tree" role="tree" aria-label={t('keys.tree')} aria-busy={pages.isFetching}>
        {pages.isPending ? (
          <div className="zevu-redis-loading" role="status">
            <Spin />
          </div>
        ) : rows.length === 0 ? (
          <div className="zevu-redis-tree-empty">{t('keys.none')}</div>
        ) : (
          <div style={{ height: v.getTotalSize(), position: 'relative' }}>
            {items.map((it) => {
              const row = rows[it.index];
              const hasChildren = (row.key.childCount ?? 0) > 0;
              return (
                <div
                  key={`${row.full}@${row.depth}`}
                  data-index={it.index}
                  data-key={row.full}
                  role="treeitem"
                  aria-level={row.depth + 1}
                  aria-expanded={hasChildren ? row.open : undefined}
                  aria-selected={selected === row.full}
                  tabIndex={it.index === focus ? 0 : -1}
                  className={`zevu-redis-tree-row${selected === row.full ? ' zevu-redis-tree-selected' : ''}`}
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${it.start}px)`, paddingLeft: 8 + row.depth * 20 }}
                  onClick={() => {
                    setFocus(it.index);
                    onSelect(row.full);
                  }}
                  onDoubleClick={() => hasChildren && void toggle(row)}
                  onKeyDown={(e) => onKey(e, row, it.index)}
                >
                  {hasChildren ? (
                    <Button
                      type="text"
                      size="small"
                      tabIndex={-1}
                      aria-label={row.open ? t('keys.collapse', { name: row.full }) : t('keys.expand', { name: row.full })}
                      icon={row.loading ? <Spin size="small" /> : row.open ? <DownOutlined /> : <RightOutlined />}
                      onClick={(e) => {
                        e.stopPropagation();
                        void toggle(row);
                      }}
                    />
                  ) : (
                    <span className="zevu-redis-tree-leaf" />
                  )}
                  <span className="zevu-redis-tree-label" title={row.full}>
                    {row.label}
                  </span>
                  {hasChildren ? <span className="zevu-redis-tree-count">{row.key.childCount}</span> : null}
                  {!hasChildren ? (
                    // The row's click and keys select and move: the button's own stay with the button.
                    <span className="zevu-redis-tree-menu-cell" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                      <MenuButton
                        tabIndex={-1}
                        className="zevu-redis-tree-menu"
                        label={t('keys.menu', { name: row.full })}
                        items={[{ key: 'delete', label: t('common.delete'), danger: true }]}
                        onClick={(_info, button) => remove(row, button)}
                      />
                    </span>
                  ) : null}
                </div>
              );
            })}
          </div>
        )}
      </div>
      {pages.isFetchingNextPage ? <div className="zevu-redis-tree-more" role="status">{t('keys.loadingMore')}</div> : null}
    </div>
  );
}
