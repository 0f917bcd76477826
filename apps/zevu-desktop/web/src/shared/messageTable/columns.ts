// Column settings of the message tables: one stored entry per table type
// (`tableSettings` in the user settings), each column's name, width number
// and visibility. The rules here are pure; the table component applies them.
import type { Model } from '../../api/models';

export type TableType = Model<'TableSettingsType'>;
export type StoredTable = Model<'Table'>;

/** The table types whose settings are kept (KSQLDB_MESSAGE_TABLE exists as a value only). */
export const KEPT_TYPES = [
  'KAFKA_MESSAGE_TABLE',
  'ARTEMIS_MESSAGE_TABLE',
  'RABBITMQ_MESSAGE_TABLE',
  'REDIS_MESSAGE_TABLE',
  'NATS_MESSAGE_TABLE',
] as const satisfies readonly TableType[];

export type KeptType = (typeof KEPT_TYPES)[number];

/** Each kept type's columns and their default width numbers, in order. */
export const DEFAULT_COLUMNS: Record<KeptType, readonly { name: string; width: number }[]> = {
  KAFKA_MESSAGE_TABLE: [
    { name: 'offset', width: 5 },
    { name: 'partition', width: 5 },
    { name: 'timestamp', width: 20 },
    { name: 'key', width: 20 },
    { name: 'value', width: 50 },
  ],
  ARTEMIS_MESSAGE_TABLE: [
    { name: 'id', width: 20 },
    { name: 'timestamp', width: 20 },
    { name: 'size', width: 10 },
    { name: 'userId', width: 20 },
    { name: 'durable', width: 10 },
    { name: 'priority', width: 10 },
    { name: 'expiration', width: 10 },
  ],
  RABBITMQ_MESSAGE_TABLE: [
    { name: 'id', width: 20 },
    { name: 'creationDate', width: 20 },
    { name: 'routingKey', width: 20 },
    { name: 'size', width: 10 },
    { name: 'exchange', width: 20 },
    { name: 'redelivered', width: 10 },
  ],
  REDIS_MESSAGE_TABLE: [
    { name: 'id', width: 20 },
    { name: 'timestamp', width: 40 },
    { name: 'read', width: 40 },
  ],
  NATS_MESSAGE_TABLE: [
    { name: 'id', width: 20 },
    { name: 'subject', width: 40 },
    { name: 'timestamp', width: 40 },
  ],
};

/** A column's setting as the table uses it: the width as a number. */
export interface ColumnSetting {
  name: string;
  width: number;
  isVisible: boolean;
}

/** The minimum width of a data column unless the page gives another. */
export const MIN_COLUMN_WIDTH = 150;
/** The actions column: fixed, never hidden. */
export const ACTIONS_WIDTH = 50;
/** The leading column of the expand buttons, in tables whose rows expand. */
export const TOGGLE_WIDTH = 36;
/** At least this many columns, the actions column counted, stay visible. */
export const MIN_VISIBLE = 3;

export function defaultEntry(type: KeptType): ColumnSetting[] {
  return DEFAULT_COLUMNS[type].map((c) => ({ name: c.name, width: c.width, isVisible: true }));
}

function widthNumber(v: unknown, fallback: number): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : fallback;
}

/**
 * The columns of a type: the stored entry when the list has one (its
 * columns read as numbers; a column the stored entry lacks takes its
 * default, one the type no longer has is dropped), else the default entry.
 */
export function columnsOf(stored: readonly StoredTable[] | undefined | null, type: KeptType): ColumnSetting[] {
  const entry = (stored ?? []).find((t) => t?.type === type);
  if (!entry || !Array.isArray(entry.columns)) return defaultEntry(type);
  return DEFAULT_COLUMNS[type].map((d) => {
    const s = entry.columns!.find((c) => c?.name === d.name);
    return s ? { name: d.name, width: widthNumber(s.width, d.width), isVisible: s.isVisible !== false } : { name: d.name, width: d.width, isVisible: true };
  });
}

/**
 * The whole list that is stored on every change: one entry for each of the
 * five kept types (the stored one, else its default), the changed type's
 * columns replaced, widths written as texts.
 */
export function fullList(stored: readonly StoredTable[] | undefined | null, type: KeptType, columns: readonly ColumnSetting[]): StoredTable[] {
  return KEPT_TYPES.map((t) => ({
    type: t,
    columns: (t === type ? columns : columnsOf(stored, t)).map((c) => ({ name: c.name, width: String(c.width), isVisible: c.isVisible })),
  }));
}

/** A column's width in pixels: its stored number, never below the column's minimum. */
export function pixelWidth(width: number, min = MIN_COLUMN_WIDTH): number {
  return Math.max(Math.round(width), min);
}

/** "Сбросить ширину": every column (table width − 100) / 100 × its default number, in pixels. */
export function resetWidths(type: KeptType, columns: readonly ColumnSetting[], tableWidth: number): ColumnSetting[] {
  const unit = Math.max(tableWidth - 100, 0) / 100;
  return columns.map((c) => {
    const d = DEFAULT_COLUMNS[type].find((x) => x.name === c.name);
    return { ...c, width: Math.round(unit * (d?.width ?? c.width)) };
  });
}

/** Visible columns, the actions column counted. */
export const visibleCount = (columns: readonly ColumnSetting[]) => columns.filter((c) => c.isVisible).length + 1;

/**
 * Whether a column's check box is disabled: a visible column while fewer
 * than three columns (actions included) are visible, so one data column
 * always stays; and the box switched last until the settings are read again.
 */
export function toggleDisabled(columns: readonly ColumnSetting[], name: string, lastSwitched: string | null): boolean {
  if (lastSwitched === name) return true;
  const c = columns.find((x) => x.name === name);
  return !!c && c.isVisible && visibleCount(columns) < MIN_VISIBLE;
}

/** The columns with one column's visibility flipped (refused, unchanged, when its box is disabled). */
export function toggleColumn(columns: readonly ColumnSetting[], name: string): ColumnSetting[] {
  if (toggleDisabled(columns, name, null)) return [...columns];
  return columns.map((c) => (c.name === name ? { ...c, isVisible: !c.isVisible } : c));
}

/** The columns with one column's width set to `px` (rounded); the same list when nothing changed. */
export function withWidth(columns: readonly ColumnSetting[], name: string, px: number): readonly ColumnSetting[] {
  const w = Math.round(px);
  const at = columns.findIndex((c) => c.name === name);
  if (at < 0 || columns[at].width === w) return columns;
  return columns.map((c, i) => (i === at ? { ...c, width: w } : c));
}

export const sameColumns = (a: readonly ColumnSetting[], b: readonly ColumnSetting[]) =>
  a.length === b.length && a.every((c, i) => c.name === b[i].name && c.width === b[i].width && c.isVisible === b[i].isVisible);
