// The current user's search settings, lock flag and message-table columns,
// read at start and written back on change.
import { useQuery } from '@tanstack/react-query';
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { getLockStatus, getSearchSettings, getTableSettings } from '../api/gen/operations';
import { keys } from '../live/queryKeys';
import { useUpdateSettings } from './prefs';

export const DEFAULT_SEARCH_SETTINGS = {
  onlyFavorites: false,
  searchDepth: 5000,
  kafkaSearchSettings: { direction: 'FORWARD', seekType: 'OFFSET', showInternalTopics: false },
  artemisSearchSettings: {
    withConsumers: false, durable: false, enabled: false, management: false, notEmpty: false, order: 'NEWEST_FIRST',
  },
  rabbitSearchSettings: { durable: false, notEmpty: false, order: 'NEWEST_FIRST' },
};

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
  update(patch: { searchSettings?: unknown; lock?: boolean; tableSettings?: unknown }): void;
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
      searchSettings: (search.data as Record<string, unknown> | undefined) ?? DEFAULT_SEARCH_SETTINGS,
      lock: (lock.data as { response?: unknown } | undefined)?.response === true,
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
