// The database connections' reads and writes, and the paged list other
// screens load page by page (the SQL step's choice).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { createDbCredentials, deleteDbCredentials, getAllDbCredentials, getDbCredentials, updateDbCredentials } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { scenariosKeys } from '../keys';

export type Connection = Model<'ConnectionCredentialsInfoDto'>;
export type ConnectionBody = Model<'ConnectionCredentialsDto'>;

export const connectionsKeys = {
  all: () => [...scenariosKeys.all(), 'connections'] as const,
  list: (search: string, page: number, perPage: number) => [...connectionsKeys.all(), 'list', search, page, perPage] as const,
  /** the list other screens load page by page */
  choices: () => [...connectionsKeys.all(), 'choices'] as const,
  one: (id: number) => [...connectionsKeys.all(), 'one', id] as const,
};

export function useConnectionList(search: string, page: number, perPage: number) {
  return useQuery({
    queryKey: connectionsKeys.list(search, page, perPage),
    queryFn: () => getAllDbCredentials({ search: search || undefined, page, perPage }),
    placeholderData: (previous) => previous,
  });
}

export interface ConnectionForm {
  name: string;
  url: string;
  login: string;
  password: string;
}

/** The body sent: texts trimmed, the login left out when empty, the password only when one was typed. */
export function connectionBody(f: ConnectionForm): ConnectionBody {
  const properties: NonNullable<ConnectionBody['properties']> = { url: f.url.trim() };
  if (f.login.trim()) properties.login = f.login.trim();
  if (f.password.trim()) properties.password = f.password.trim();
  return { name: f.name.trim(), properties };
}

export function useConnectionCalls() {
  const qc = useQueryClient();
  const reread = () => readAnew(qc, connectionsKeys.all());
  return {
    add: async (f: ConnectionForm) => {
      const r = await createDbCredentials({ connectionCredentialsDto: connectionBody(f) });
      await reread();
      return r;
    },
    update: async (id: number, f: ConnectionForm) => {
      const r = await updateDbCredentials({ credentialsId: id, connectionCredentialsDto: connectionBody(f) });
      await reread();
      return r;
    },
    remove: async (id: number) => {
      await deleteDbCredentials({ credentialsId: id });
      await reread();
    },
  };
}

/** One page of the connections as choices: id and name. */
export async function connectionChoices({ search, page, perPage }: { search?: string; page: number; perPage: number }) {
  const r = await getAllDbCredentials({ search, page, perPage });
  return {
    items: (r.items ?? []).filter((c) => c.id !== undefined).map((c) => ({ value: c.id!, label: c.name, text: c.name })),
    pageCount: r.pageCount,
  };
}

/** One stored connection (its name and address). */
export function useConnection(id: number | null | undefined) {
  return useQuery({ queryKey: connectionsKeys.one(id ?? 0), queryFn: () => getDbCredentials({ credentialsId: id! }), enabled: typeof id === 'number' });
}
