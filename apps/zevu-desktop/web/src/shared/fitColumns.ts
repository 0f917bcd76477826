// Column widths of a list that keeps to its pane: its titled columns start
// at the fixed widths the page gives them (a title too long for one ends in
// "…", whole on hover), and where the pane has room to spare they widen so
// that their titles show whole, first between their words, then on one
// line; the column without a width (the list's name) keeps the rest.
import type { ColumnType } from 'antd/es/table';
import { useLayoutEffect, useMemo, useState } from 'react';

/** What a titled column takes: its fixed width, its title whole between its words, its title on one line. */
export interface TitleRoom {
  base: number;
  whole: number;
  line: number;
}

/**
 * The widths of `columns` in `room` pixels, of which `kept` stay for the
 * column that takes the rest. Each column starts at its base; what is left
 * goes first to showing titles whole, the smallest need first so that as
 * many show whole as can; once all are whole, to showing them on one line
 * the same way. A column never gets less than its base.
 */
export function fitWidths(columns: readonly TitleRoom[], room: number, kept: number): number[] {
  const widths = columns.map((c) => c.base);
  let left = room - kept - widths.reduce((a, b) => a + b, 0);
  for (const target of ['whole', 'line'] as const) {
    const need = (i: number) => Math.max(0, columns[i][target] - widths[i]);
    const order = columns.map((_c, i) => i).sort((a, b) => need(a) - need(b));
    for (const i of order) {
      const n = need(i);
      if (n > left) return widths;
      widths[i] += n;
      left -= n;
    }
  }
  return widths;
}

/** How wide each of `texts` is drawn in the font of `like` (0 where nothing is laid out, as in tests without a browser). */
export function textWidth(like: Element, texts: readonly string[]): number[] {
  const style = getComputedStyle(like);
  const probe = document.createElement('span');
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;left:-10000px;top:0';
  probe.style.fontStyle = style.fontStyle;
  probe.style.fontFamily = style.fontFamily;
  probe.style.fontSize = style.fontSize;
  probe.style.fontWeight = style.fontWeight;
  probe.style.letterSpacing = style.letterSpacing;
  document.body.appendChild(probe);
  try {
    return texts.map((t) => {
      probe.textContent = t;
      return probe.getBoundingClientRect().width;
    });
  } finally {
    probe.remove();
  }
}

/**
 * `columns` fitted to the box `ref` is given (the one around the table):
 * those with a width and a text title widen as fitWidths says while `kept`
 * pixels stay for the column without a width; `besides`: what the table
 * takes beside `columns` (the column of its rows' open buttons). Measured
 * again when the box changes size or the titles change.
 */
export function useFittedColumns<T>(columns: ColumnType<T>[], kept: number, besides = 0) {
  const [box, ref] = useState<HTMLDivElement | null>(null);
  const [room, setRoom] = useState(0);
  const [measured, setMeasured] = useState<{ key: string; rooms: (TitleRoom | null)[] } | null>(null);
  const key = columns.map((c) => `${typeof c.title === 'string' ? c.title : ''}:${typeof c.width === 'number' ? c.width : ''}`).join('|');

  useLayoutEffect(() => {
    if (!box) return undefined;
    setRoom(box.clientWidth);
    if (typeof ResizeObserver === 'undefined') return undefined;
    const seen = new ResizeObserver(() => setRoom(box.clientWidth));
    seen.observe(box);
    return () => seen.disconnect();
  }, [box]);

  useLayoutEffect(() => {
    // A titled column's own padding (a page may narrow it), else any title's.
    const th = box?.querySelector('.ant-table-thead th.ant-table-cell-ellipsis') ?? box?.querySelector('.ant-table-thead th');
    if (!box || !th) return;
    const style = getComputedStyle(th);
    const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
    const rooms = columns.map((c): TitleRoom | null => {
      if (typeof c.title !== 'string' || typeof c.width !== 'number') return null;
      const words = c.title.split(/\s+/).filter(Boolean);
      const [line, ...each] = textWidth(th, [c.title, ...words]);
      // A pixel or two over the drawn width: a width rounded down would end the text in "…".
      const fit = (w: number) => (w > 0 ? Math.ceil(w + padding) + 2 : 0);
      return { base: c.width, whole: fit(Math.max(0, ...each)), line: fit(line) };
    });
    setMeasured({ key, rooms });
    // Of the columns, only their titles and widths count here, and `key` holds them.
  }, [box, key]); // eslint-disable-line react-hooks/exhaustive-deps

  const fitted = useMemo(() => {
    if (!measured || measured.key !== key || room <= 0) return columns;
    const rooms = measured.rooms;
    const titled = rooms.flatMap((r) => (r ? [r] : []));
    const others = columns.reduce((sum, c, i) => sum + (rooms[i] === null && typeof c.width === 'number' ? c.width : 0), 0);
    const widths = fitWidths(titled, room - others - besides, kept);
    let at = 0;
    return columns.map((c, i) => (rooms[i] ? { ...c, width: widths[at++] } : c));
  }, [columns, measured, key, room, kept, besides]);

  return { ref, columns: fitted };
}

/**
 * The width a box around a text field takes so that `text` (its placeholder)
 * shows whole: `around` pixels beside the text (padding, border, icons), at
 * least `least`. Give `ref` the field itself; until it is measured, `least`.
 */
export function useTextFit(text: string, around: number, least: number): [(el: HTMLElement | null) => void, number] {
  const [field, ref] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(least);
  useLayoutEffect(() => {
    if (!field) return;
    const [drawn] = textWidth(field, [text]);
    setWidth(Math.max(least, drawn > 0 ? Math.ceil(drawn + around) + 2 : 0));
  }, [field, text, around, least]);
  return [ref, width];
}
