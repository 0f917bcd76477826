// The current user's search settings, lock flag and message-table columns,
// read at start and written back on change.
import { useQuery } from '@tanstack/react-query';
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { getLockStatus, getSearchSettings, getTableSettings } from '../api/gen/operations';
import type { Model } from '../api/models';
import { keys } from '../live/queryKeys';
import { useUpdateSettings } from './prefs';

/** The message-search settings until the backend's copy arrives (the record's own member names). */
export const DEFAULT_SEARCH_SETTINGS = {
  onlyFavorites: false,
  searchDepth: 5000,
  kafkaSearchSettings: { seekDirection: 'FORWARD', seekType: 'OFFSET', showInternal: false },
  artemisSearchSettings: {
    hasConsumers: false, onlyDurable: false, onlyEnabled: false, onlyManagements: false, onlyNotEmpty: false,
    seekDirectionSecond: 'NEWEST_FIRST',
  },
  rabbitSearchSettings: { onlyDurable: false, onlyNotEmpty: false, seekDirectionSecond: 'NEWEST_FIRST' },
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored settings over the defaults, member by member (a part never stored keeps its defaults). */
export function mergeSearchSettings(stored: unknown, defaults: Record<string, unknown> = DEFAULT_SEARCH_SETTINGS): Record<string, unknown> {
  const out: Record<string, unknown> = { ...defaults };
  if (!isRecord(stored)) return out;
  for (const [k, v] of Object.entries(stored)) {
    if (v === null || v === undefined) continue;
    out[k] = isRecord(v) && isRecord(defaults[k]) ? mergeSearchSettings(v, defaults[k] as Record<string, unknown>) : v;
  }
  return out;
}

export interface TableColumn {
  name?: string;
  width?: number;
  visible?: boolean;
}

/** Default message-table columns per table type; the broker screens register theirs. */
export const DEFAULT_TABLE_COLUMNS: Record<string, TableColumn[]> = {};

/** Per table type: the stored columns when the answer has that type, its default otherwise. */
export function mergeTableSettings(stored: unknown, defaults: Record<string, TableColumn[]>): Record<string, TableColumn[]> {
  const out: Record<string, TableColumn[]> = { ...defaults };
  if (Array.isArray(stored)) {
    for (const s of stored as { type?: unknown; columns?: unknown }[]) {
      if (s && typeof s.type === 'string' && Array.isArray(s.columns)) out[s.type] = s.columns as TableColumn[];
    }
  }
  return out;
}

interface UserSettings {
  searchSettings: Record<string, unknown>;
  lock: boolean;
  tableColumns: Record<string, TableColumn[]>;
  update(patch: Pick<Model<'UserSettings'>, 'searchSettings' | 'lock' | 'tableSettings'>): void;
}

const Ctx = createContext<UserSettings | null>(null);

export function useUserSettings(): UserSettings {
  const v = useContext(Ctx);
  if (!v) throw new Error('useUserSettings outside UserSettingsProvider');
  return v;
}

export function UserSettingsProvider({ children }: { children: ReactNode }) {
  const search = useQuery({ queryKey: keys.searchSettings, queryFn: () => getSearchSettings(), meta: { frame: true }, throwOnError: false });
  const lock = useQuery({ queryKey: keys.lockStatus, queryFn: () => getLockStatus(), meta: { frame: true }, throwOnError: false });
  const table = useQuery({ queryKey: keys.tableSettings, queryFn: () => getTableSettings(), meta: { frame: true }, throwOnError: false });
  const write = useUpdateSettings();
  const value = useMemo<UserSettings>(
    () => ({
      searchSettings: mergeSearchSettings(search.data),
      lock: lock.data?.response === true,
      tableColumns: table.data ? mergeTableSettings(table.data, DEFAULT_TABLE_COLUMNS) : DEFAULT_TABLE_COLUMNS,
      update: (patch) => {
        const key = patch.lock !== undefined ? keys.lockStatus : patch.searchSettings !== undefined ? keys.searchSettings : keys.tableSettings;
        write.mutate({ patch, key });
      },
    }),
    [search.data, lock.data, table.data, write],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}
