// The stored column settings of one table type, as the table edits them:
// widths follow a drag at once and are stored 500 ms after it ends (a key
// press: after the last one); a visibility switch or a width reset is
// stored at once; each store writes the whole list of the five kept types.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getTableSettings } from '../../api/gen/operations';
import { useUserSettings } from '../../frame/settings';
import { keys } from '../../live/queryKeys';
import {
  columnsOf, fullList, resetWidths, sameColumns, toggleColumn, toggleDisabled, withWidth, type ColumnSetting, type KeptType,
} from './columns';

export const STORE_DELAY_MS = 500;

export interface ColumnSettings {
  columns: readonly ColumnSetting[];
  /** true while the stored settings are being read */
  reading: boolean;
  /** `dragging`: more changes of the drag follow, its end (endDrag) starts the store's delay */
  setWidth(name: string, px: number, dragging?: boolean): void;
  endDrag(): void;
  toggle(name: string): void;
  isToggleDisabled(name: string): boolean;
  reset(tableWidth: number): void;
}

export function useColumnSettings(type: KeptType): ColumnSettings {
  const settings = useUserSettings();
  const query = useQuery({ queryKey: keys.tableSettings, queryFn: () => getTableSettings(), meta: { frame: true }, throwOnError: false });
  const stored = query.data;
  const fromStore = useMemo(() => columnsOf(stored, type), [stored, type]);
  const [columns, setColumns] = useState<readonly ColumnSetting[]>(fromStore);
  const [lastSwitched, setLastSwitched] = useState<{ name: string; readAt: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dragging = useRef(false);
  const latest = useRef({ columns, fromStore, stored, reading: query.isFetching });
  latest.current = { columns, fromStore, stored, reading: query.isFetching };

  // A new read of the settings replaces what the table shows (a drag going on or still waiting to be stored keeps its widths).
  useEffect(() => {
    if (!timer.current && !dragging.current) setColumns(fromStore);
  }, [fromStore]);
  // The box switched last is enabled again once the settings have been read after the switch.
  useEffect(() => {
    if (lastSwitched && query.dataUpdatedAt > lastSwitched.readAt && !query.isFetching) setLastSwitched(null);
  }, [lastSwitched, query.dataUpdatedAt, query.isFetching]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const store = useCallback(
    (next: readonly ColumnSetting[]) => settings.update({ tableSettings: fullList(latest.current.stored, type, next) }),
    [settings, type],
  );

  const storeLater = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      const { columns: now, fromStore: was, reading } = latest.current;
      if (reading || sameColumns(now, was)) return;
      store(now);
    }, STORE_DELAY_MS);
  }, [store]);

  const setWidth = useCallback(
    (name: string, px: number, drag = false) => {
      setColumns((cols) => withWidth(cols, name, px));
      dragging.current = drag;
      if (!drag) storeLater();
      else if (timer.current) {
        clearTimeout(timer.current);
        timer.current = null;
      }
    },
    [storeLater],
  );

  const endDrag = useCallback(() => {
    if (!dragging.current) return;
    dragging.current = false;
    storeLater();
  }, [storeLater]);

  const toggle = useCallback(
    (name: string) => {
      const now = latest.current.columns;
      if (toggleDisabled(now, name, lastSwitched?.name ?? null)) return;
      const next = toggleColumn(now, name);
      setColumns(next);
      setLastSwitched({ name, readAt: query.dataUpdatedAt });
      store(next);
    },
    [lastSwitched, query.dataUpdatedAt, store],
  );

  const reset = useCallback(
    (tableWidth: number) => {
      const next = resetWidths(type, latest.current.columns, tableWidth);
      setColumns(next);
      store(next);
    },
    [type, store],
  );

  return {
    columns,
    reading: query.isFetching,
    setWidth,
    endDrag,
    toggle,
    isToggleDisabled: (name) => toggleDisabled(columns, name, lastSwitched?.name ?? null),
    reset,
  };
}
