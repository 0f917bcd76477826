// The stored column settings of one table type, as the table edits them:
// widths follow a drag at once and are stored 500 ms after it ends (a key
// press: after the last one); a visibility switch or a width reset is
// stored at once; each store writes the whole list of the five kept types.
// A width set while the settings are being read again, or while a store of
// them (a switch, a width reset) waits for its answer and the read after it,
// is kept over what the read brings and stored once the read is in, with the
// rest as read. So is a box switched while an earlier switch's store waits
// for its answer or its read: a read that does not hold it yet leaves it
// as the user set it.
import { useIsMutating, useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getTableSettings } from '../../api/gen/operations';
import { storesSettingsOf } from '../prefs';
import { useUserSettings } from '../settings';
import { keys } from '../../live/queryKeys';
import {
  columnsOf, fullList, resetWidths, sameColumns, toggleColumn, toggleDisabled, withWidth, type ColumnSetting, type KeptType,
} from './columns';

export const STORE_DELAY_MS = 500;

export interface ColumnSettings {
  columns: readonly ColumnSetting[];
  /** true while the stored settings are being read, or stored and read again */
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
  // A store under way is part of the read: until the read after it is in, the settings read
  // last lack what it stores, and the widths not stored yet would be stored over them.
  const storing = useIsMutating({ predicate: storesSettingsOf(keys.tableSettings) }) > 0;
  const reading = query.isFetching || storing;
  const stored = query.data;
  const fromStore = useMemo(() => columnsOf(stored, type), [stored, type]);
  const [columns, setColumns] = useState<readonly ColumnSetting[]>(fromStore);
  const [lastSwitched, setLastSwitched] = useState<{ name: string; readAt: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dragging = useRef(false);
  /** Widths the user set that are not stored yet, by column. */
  const edits = useRef(new Map<string, number>());
  /** Boxes switched whose store has not been read back yet, by column: their visibility over what a read brings. */
  const switches = useRef(new Map<string, { visible: boolean; readAt: number }>());
  /** A store that came due during a read, made once the read is in. */
  const afterRead = useRef(false);
  const latest = useRef({ columns, fromStore, stored, reading });
  latest.current = { columns, fromStore, stored, reading };

  // A new read of the settings replaces what the table shows, but for the widths not stored yet.
  useEffect(() => {
    setColumns(withSwitches(withEdits(fromStore, edits.current), switches.current));
  }, [fromStore]);
  // Once nothing is stored or read any more, the settings read last hold every switch made before it.
  useEffect(() => {
    if (reading) return;
    for (const [name, s] of switches.current) if (query.dataUpdatedAt > s.readAt) switches.current.delete(name);
  }, [reading, query.dataUpdatedAt]);
  // The box switched last is enabled again once the settings have been read after the switch.
  useEffect(() => {
    if (lastSwitched && query.dataUpdatedAt > lastSwitched.readAt && !query.isFetching) setLastSwitched(null);
  }, [lastSwitched, query.dataUpdatedAt, query.isFetching]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const store = useCallback(
    (next: readonly ColumnSetting[]) => settings.update({ tableSettings: fullList(latest.current.stored, type, next) }),
    [settings, type],
  );

  const forgetEdits = useCallback(() => {
    edits.current.clear();
    afterRead.current = false;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  // The widths not stored yet over the settings last read; during a read, once it is in.
  const storeEdits = useCallback(() => {
    const { fromStore: was, reading } = latest.current;
    if (reading) {
      afterRead.current = true;
      return;
    }
    const next = withEdits(was, edits.current);
    forgetEdits();
    if (!sameColumns(next, was)) store(next);
  }, [store, forgetEdits]);

  const storeLater = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    afterRead.current = false;
    timer.current = setTimeout(() => {
      timer.current = null;
      storeEdits();
    }, STORE_DELAY_MS);
  }, [storeEdits]);

  useEffect(() => {
    if (!reading && afterRead.current && !timer.current && !dragging.current) storeEdits();
  }, [reading, fromStore, storeEdits]);

  const setWidth = useCallback(
    (name: string, px: number, drag = false) => {
      edits.current.set(name, Math.round(px));
      setColumns((cols) => withWidth(cols, name, px));
      dragging.current = drag;
      afterRead.current = false;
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
      forgetEdits();
      const visible = next.find((c) => c.name === name)?.isVisible;
      if (visible !== undefined) switches.current.set(name, { visible, readAt: query.dataUpdatedAt });
      setColumns(next);
      setLastSwitched({ name, readAt: query.dataUpdatedAt });
      store(next);
    },
    [lastSwitched, query.dataUpdatedAt, store, forgetEdits],
  );

  const reset = useCallback(
    (tableWidth: number) => {
      const next = resetWidths(type, latest.current.columns, tableWidth);
      forgetEdits();
      setColumns(next);
      store(next);
    },
    [type, store, forgetEdits],
  );

  return {
    columns,
    reading,
    setWidth,
    endDrag,
    toggle,
    isToggleDisabled: (name) => toggleDisabled(columns, name, lastSwitched?.name ?? null),
    reset,
  };
}

/** The columns with the switches not read back yet put in. */
function withSwitches(columns: readonly ColumnSetting[], switches: ReadonlyMap<string, { visible: boolean }>): readonly ColumnSetting[] {
  if (!columns.some((c) => switches.has(c.name) && switches.get(c.name)!.visible !== c.isVisible)) return columns;
  return columns.map((c) => (switches.has(c.name) ? { ...c, isVisible: switches.get(c.name)!.visible } : c));
}

/** The columns with the widths not stored yet put in. */
function withEdits(columns: readonly ColumnSetting[], edits: ReadonlyMap<string, number>): readonly ColumnSetting[] {
  let out = columns;
  for (const [name, px] of edits) out = withWidth(out, name, px);
  return out;
}
