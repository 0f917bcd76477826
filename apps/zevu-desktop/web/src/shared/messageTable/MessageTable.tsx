// The message table of every broker family's message tab: columns whose
// widths and visibility are stored per table type, resized by dragging a
// header's edge (or with the arrow keys on it), a settings menu of check
// boxes and "Сбросить ширину", preview fields on the key and value columns,
// rows that expand into the page's detail view, and a body that draws only
// the rows in view (plus a few above and below) however many there are.
// Cell texts come from outside: they are drawn as text nodes only.
import { DownOutlined, SettingOutlined, UpOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Checkbox, Pagination, Popover, Progress, Tooltip } from 'antd';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { useTexts } from '../../i18n';
import { ACTIONS_WIDTH, MIN_COLUMN_WIDTH, pixelWidth, TOGGLE_WIDTH, type KeptType } from './columns';
import { PreviewDialog } from './PreviewDialog';
import { cutCell, previewLines, type PreviewField } from './preview';
import { useLoadingPercent } from './progress';
import { messageTableTexts } from './texts';
import { useColumnSettings } from './useColumnSettings';
import '../iconButton.css';
import './messageTable.css';

export interface MessageColumn<R> {
  /** the column's name in the stored settings ("offset") */
  name: string;
  /** the header's text (also the check box's label in the settings menu) */
  title: string;
  /** the narrowest the column may be, in pixels (150 unless given) */
  minWidth?: number;
  /** the cell's text, cut to 1000 characters; the preview fields read it as JSON */
  text?: (row: R) => string | null | undefined;
  /** a cell of the page's own (shown unless preview fields are set for the column) */
  render?: (row: R) => ReactNode;
  /** the column carries the "Предпросмотр" link (the key and value columns) */
  preview?: boolean;
}

export interface MessageTableProps<R> {
  /** the table type whose column settings apply */
  type: KeptType;
  columns: readonly MessageColumn<R>[];
  rows: readonly R[];
  rowKey: (row: R, index: number) => string;
  /** the page is fetching: the body shows the progress indicator instead of rows */
  loading?: boolean;
  /** the body's text without rows ("Нет данных для отображения" unless given) */
  emptyText?: string;
  /** the detail view of an expanded row; without it rows do not expand */
  expanded?: (row: R) => ReactNode;
  /** the content of a row's actions cell (50 px, never hidden) */
  actions?: (row: R) => ReactNode;
  /** the table's own pager over server-side pages, shown when there is more than one page */
  pager?: { page: number; pageCount: number; onChange: (page: number) => void };
  /** the body's height in pixels (600 unless given) */
  height?: number;
  /** the table's accessible name */
  label?: string;
  className?: string;
}

const ROW_HEIGHT = 40;
const OVERSCAN = 8;

function HeaderCell({
  title, name, width, min, grow, onWidth, onDragEnd, preview,
}: {
  title: string; name: string; width: number; min: number; grow: number;
  onWidth: (name: string, px: number, dragging?: boolean) => void; onDragEnd: () => void; preview?: ReactNode;
}) {
  const t = useTexts(messageTableTexts);
  const drag = useRef<{ x: number; w: number } | null>(null);
  const down = (e: PointerEvent<HTMLSpanElement>) => {
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, w: width };
  };
  const move = (e: PointerEvent<HTMLSpanElement>) => {
    if (!drag.current) return;
    onWidth(name, Math.max(min, drag.current.w + e.clientX - drag.current.x), true);
  };
  const up = (e: PointerEvent<HTMLSpanElement>) => {
    if (drag.current) onDragEnd();
    drag.current = null;
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
  };
  const key = (e: KeyboardEvent<HTMLSpanElement>) => {
    const step = e.shiftKey ? 50 : 10;
    if (e.key === 'ArrowLeft') onWidth(name, Math.max(min, width - step));
    else if (e.key === 'ArrowRight') onWidth(name, width + step);
    else return;
    e.preventDefault();
  };
  return (
    <div role="columnheader" className="zevu-mt-th" data-column={name} style={{ width: width + grow, flex: 'none' }}>
      <span className="zevu-mt-th-title">{title}</span>
      {preview}
      <span
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={t('resize', { column: title })}
        aria-valuenow={width}
        aria-valuemin={min}
        aria-valuemax={4000}
        className="zevu-mt-resize"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        onKeyDown={key}
        onClick={(e) => e.stopPropagation()}
      />
    </div>
  );
}

function SettingsMenu<R>({
  columns, settings, onReset,
}: { columns: readonly MessageColumn<R>[]; settings: ReturnType<typeof useColumnSettings>; onReset: () => void }) {
  const t = useTexts(messageTableTexts);
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  // Escape closes the menu and gives the focus back to its button.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setOpen(false);
      opener.current?.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  const content = (
    <div className="zevu-mt-settings" role="group" aria-label={t('settings')}>
      {settings.columns.map((c) => {
        const title = columns.find((x) => x.name === c.name)?.title ?? c.name;
        return (
          <div key={c.name} className="zevu-mt-settings-item">
            <Checkbox checked={c.isVisible} disabled={settings.isToggleDisabled(c.name)} onChange={() => settings.toggle(c.name)} data-column={c.name}>
              {title}
            </Checkbox>
          </div>
        );
      })}
      <Tooltip title={t('resetWidthTip')}>
        <Button
          size="small"
          type="link"
          className="zevu-mt-reset"
          onClick={() => {
            onReset();
            setOpen(false);
            opener.current?.focus({ preventScroll: true });
          }}
        >
          {t('resetWidth')}
        </Button>
      </Tooltip>
    </div>
  );
  return (
    <Popover trigger="click" open={open} onOpenChange={setOpen} content={content} placement="bottomRight">
      <Button ref={opener} type="text" size="small" icon={<SettingOutlined />} aria-label={t('settings')} aria-expanded={open} className="zevu-mt-settings-button" />
    </Popover>
  );
}

function Loading() {
  const t = useTexts(messageTableTexts);
  const percent = useLoadingPercent(true);
  return (
    <div className="zevu-mt-loading" role="status" aria-live="polite">
      <Progress type="circle" percent={percent} size={64} />
      <span>{t('loading')}</span>
    </div>
  );
}

export function MessageTable<R>({
  type, columns, rows, rowKey, loading, emptyText, expanded, actions, pager, height = 600, label, className,
}: MessageTableProps<R>) {
  const t = useTexts(messageTableTexts);
  const settings = useColumnSettings(type);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const [preview, setPreview] = useState<Record<string, readonly PreviewField[]>>({});
  const [previewOf, setPreviewOf] = useState<string | null>(null);
  const [clientWidth, setClientWidth] = useState(0);
  const body = useRef<HTMLDivElement | null>(null);
  const head = useRef<HTMLDivElement | null>(null);
  const outer = useRef<HTMLDivElement | null>(null);

  const shown = useMemo(
    () =>
      settings.columns
        .filter((s) => s.isVisible)
        .map((s) => {
          const column = columns.find((c) => c.name === s.name);
          return column ? { column, width: pixelWidth(s.width, column.minWidth ?? MIN_COLUMN_WIDTH) } : null;
        })
        .filter((x): x is { column: MessageColumn<R>; width: number } => x !== null),
    [settings.columns, columns],
  );
  const toggleWidth = expanded ? TOGGLE_WIDTH : 0;
  const total = shown.reduce((n, c) => n + c.width, 0) + ACTIONS_WIDTH + toggleWidth;
  const inner = Math.max(total, clientWidth);
  const grow = inner - total;

  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    const measure = () => setClientWidth(el.clientWidth);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const v = useVirtualizer({
    count: loading ? 0 : rows.length,
    getScrollElement: () => body.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    getItemKey: (i) => rowKey(rows[i], i),
  });

  // Rows folded again when the rows are replaced by another fetch.
  useEffect(() => {
    setOpen((o) => (o.size ? new Set([...o].filter((k) => rows.some((r, i) => rowKey(r, i) === k))) : o));
  }, [rows, rowKey]);

  const toggle = useCallback((key: string) => {
    setOpen((o) => {
      const next = new Set(o);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }, []);

  const cell = (c: MessageColumn<R>, row: R): ReactNode => {
    const fields = preview[c.name];
    if (c.preview && fields?.length) {
      return previewLines(c.text?.(row), fields).map((line, i) => (
        <div key={i} className="zevu-mt-preview-line">
          {line}
        </div>
      ));
    }
    if (c.render) return c.render(row);
    return cutCell(c.text?.(row) ?? '');
  };

  // A text cell's whole text on hover, where the cell shows it cut short.
  const fullText = (c: MessageColumn<R>, row: R): string | undefined => {
    if (c.render && !(c.preview && preview[c.name]?.length)) return undefined;
    return cutCell(c.text?.(row) ?? '') || undefined;
  };

  const items = v.getVirtualItems();
  const lastIndex = shown.length - 1;
  const previewing = previewOf ? columns.find((c) => c.name === previewOf) : undefined;

  return (
    <div ref={outer} className={`zevu-mt ${className ?? ''}`} data-table-type={type} data-rows={rows.length} data-loading={loading ? 'true' : 'false'}>
      <div role="table" aria-label={label} aria-rowcount={rows.length + 1}>
        <div className="zevu-mt-head" ref={head} role="rowgroup">
          <div role="row" className="zevu-mt-head-row" style={{ width: inner }}>
            {expanded ? <div role="columnheader" className="zevu-mt-th zevu-mt-th-toggle" style={{ width: TOGGLE_WIDTH, flex: 'none' }} aria-label={t('toggleColumn')} /> : null}
            {shown.map(({ column: c, width }, i) => (
              <HeaderCell
                key={c.name}
                name={c.name}
                title={c.title}
                width={width}
                min={c.minWidth ?? MIN_COLUMN_WIDTH}
                grow={i === lastIndex ? grow : 0}
                onWidth={settings.setWidth}
                onDragEnd={settings.endDrag}
                preview={
                  c.preview ? (
                    <Button type="link" size="small" className="zevu-mt-preview-link" onClick={() => setPreviewOf(c.name)}>
                      {t('preview.link')}
                      {preview[c.name]?.length ? ` ${t('preview.selected', { count: preview[c.name].length })}` : ''}
                    </Button>
                  ) : null
                }
              />
            ))}
            <div role="columnheader" className="zevu-mt-th zevu-mt-th-actions" style={{ width: ACTIONS_WIDTH, flex: 'none' }} aria-label={t('actions')}>
              <SettingsMenu columns={columns} settings={settings} onReset={() => settings.reset(outer.current?.clientWidth ?? inner)} />
            </div>
          </div>
        </div>
        <div
          className="zevu-mt-body"
          role="rowgroup"
          ref={body}
          style={{ height }}
          onScroll={(e) => {
            if (head.current) head.current.scrollLeft = e.currentTarget.scrollLeft;
          }}
        >
          {loading ? (
            <Loading />
          ) : rows.length === 0 ? (
            <div className="zevu-mt-empty" role="row">
              <span role="cell">{emptyText ?? t('noData')}</span>
            </div>
          ) : (
            <div className="zevu-mt-canvas" style={{ height: v.getTotalSize(), width: inner }}>
              {items.map((item) => {
                const row = rows[item.index];
                const key = String(item.key);
                const isOpen = open.has(key);
                return (
                  <div key={key} data-index={item.index} ref={v.measureElement} className="zevu-mt-item" style={{ transform: `translateY(${item.start}px)` }}>
                    <div
                      role="row"
                      aria-rowindex={item.index + 2}
                      data-mt-row={key}
                      data-open={expanded ? String(isOpen) : undefined}
                      className={`zevu-mt-row${isOpen ? ' zevu-mt-row-open' : ''}`}
                      onClick={expanded ? () => toggle(key) : undefined}
                    >
                      {expanded ? (
                        <div role="cell" className="zevu-mt-td zevu-mt-td-toggle" style={{ width: TOGGLE_WIDTH, flex: 'none' }} onClick={(e) => e.stopPropagation()}>
                          {/* A plain button (a page draws one per row): the kit's costs several times as much to draw. */}
                          <button
                            type="button"
                            className="zevu-icon-button zevu-mt-toggle"
                            aria-expanded={isOpen}
                            aria-label={t(isOpen ? 'collapse' : 'expand')}
                            onClick={() => toggle(key)}
                          >
                            {isOpen ? <UpOutlined /> : <DownOutlined />}
                          </button>
                        </div>
                      ) : null}
                      {shown.map(({ column: c, width }, i) => (
                        <div role="cell" key={c.name} className="zevu-mt-td" data-column={c.name} title={fullText(c, row)} style={{ width: width + (i === lastIndex ? grow : 0), flex: 'none' }}>
                          {cell(c, row)}
                        </div>
                      ))}
                      <div role="cell" className="zevu-mt-td zevu-mt-td-actions" style={{ width: ACTIONS_WIDTH, flex: 'none' }} onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                        {actions?.(row)}
                      </div>
                    </div>
                    {isOpen && expanded ? (
                      <div role="row" className="zevu-mt-detail-row">
                        <div role="cell" className="zevu-mt-detail" style={{ width: clientWidth || inner }}>
                          {expanded(row)}
                        </div>
                      </div>
                    ) : null}
                  </div>
                );
              })}
            </div>
          )}
        </div>
      </div>
      {pager && pager.pageCount > 1 ? (
        <Pagination className="zevu-mt-pager" size="small" current={pager.page} total={pager.pageCount} pageSize={1} showSizeChanger={false} onChange={pager.onChange} />
      ) : null}
      {previewing ? (
        <PreviewDialog
          column={previewing.title}
          fields={preview[previewing.name] ?? []}
          onClose={() => setPreviewOf(null)}
          onSave={(fields) => {
            setPreview((p) => ({ ...p, [previewing.name]: fields }));
            setPreviewOf(null);
          }}
        />
      ) : null}
    </div>
  );
}
