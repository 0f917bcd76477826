// The user groups page's rules that do not depend on the page: the group
// form's conversion, the filter kept in the address, the broker tree of the
// selectors and the cells of the table.
import type { GetUserGroupsParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { removeEmpty, trimTexts } from '../shared/clean';

export type ShortUser = Model<'ShortUserDto'>;
export type UserGroup = Model<'UserGroupDto'>;
export type BrokerTree = Model<'BrokerConnectionsResponse'>;

type Option = { value?: unknown; label?: unknown };

const num = (v: unknown): number => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

/** A selected user, however the selector hands it over, as {id, login?}; null when it has no numeric id. */
function toUser(entry: unknown): ShortUser | null {
  if (typeof entry === 'number' || typeof entry === 'string') {
    const id = num(entry);
    return Number.isFinite(id) ? { id } : null;
  }
  if (entry && typeof entry === 'object') {
    const e = entry as ShortUser & Option;
    const id = num('id' in e && e.id !== undefined ? e.id : e.value);
    if (!Number.isFinite(id)) return null;
    const login = typeof e.login === 'string' ? e.login : typeof e.label === 'string' ? e.label : undefined;
    return login !== undefined ? { id, login } : { id };
  }
  return null;
}

/** Users as {id, login?}: entries without a finite id dropped, the first entry of an id kept. */
export function toUsers(entries: readonly unknown[] | undefined): ShortUser[] {
  const seen = new Set<number>();
  const out: ShortUser[] = [];
  for (const e of entries ?? []) {
    const u = toUser(e);
    if (u && !seen.has(u.id!)) {
      seen.add(u.id!);
      out.push(u);
    }
  }
  return out;
}

/** Broker ids as numbers: non-finite ones dropped, duplicates removed (first kept). */
export function toBrokerIds(entries: readonly unknown[] | undefined): number[] {
  const out: number[] = [];
  for (const e of entries ?? []) {
    const id = num(e && typeof e === 'object' ? (e as Option).value : e);
    if (Number.isFinite(id) && !out.includes(id)) out.push(id);
  }
  return out;
}

/** The group form's values: the name and the chosen user and broker ids. */
export interface GroupFormValues {
  name: string;
  users: number[];
  brokers: number[];
}

/**
 * The body of a create or an update. Both have their texts trimmed and their
 * empty values removed: a name typed with blanks around it is stored without
 * them either way.
 */
export function groupBody(values: { name: string; users: readonly unknown[]; brokers: readonly unknown[] }): UserGroup {
  const body = { name: values.name, users: toUsers(values.users), brokers: toBrokerIds(values.brokers) };
  const cleaned: UserGroup = removeEmpty(trimTexts(body)) ?? {};
  return cleaned;
}

/** The form's values for a row (edit) or for a new group. */
export function groupFormValues(row?: UserGroup): GroupFormValues {
  if (!row) return { name: '', users: [], brokers: [] };
  return {
    name: row.name ?? '',
    users: toUsers(row.users).map((u) => u.id!),
    brokers: toBrokerIds(row.brokers),
  };
}

/** The query of GetUserGroups from the page address. */
export function groupsQuery(params: URLSearchParams): GetUserGroupsParams {
  const out: GetUserGroupsParams = {};
  const search = params.get('search');
  if (search) out.search = search;
  const list = (name: string) => {
    const v = params.get(name);
    return v ? v.split(',').map((p) => Number(p)) : undefined;
  };
  const users = list('users');
  const brokers = list('brokers');
  if (users) out.users = users;
  if (brokers) out.brokers = brokers;
  return out;
}

/** The address after "Применить": the chosen users and brokers (ids > 0) written, page 1. */
export function applyFilter(params: URLSearchParams, users: readonly number[], brokers: readonly number[]): URLSearchParams {
  const next = new URLSearchParams(params);
  if (users.length) next.set('users', users.join(','));
  else next.delete('users');
  const ids = brokers.filter((b) => Number.isFinite(b) && b > 0);
  if (ids.length) next.set('brokers', ids.join(','));
  else next.delete('brokers');
  next.set('page', '1');
  return next;
}

/** The address after "Отмена": no search, users or brokers, page 1. */
export function clearFilter(params: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const k of ['search', 'users', 'brokers']) next.delete(k);
  next.set('page', '1');
  return next;
}

export const filterIsSet = (params: URLSearchParams) => ['search', 'users', 'brokers'].some((k) => params.has(k));

// ---- the broker tree ----

export const GROUP_KEY = 'group:';

export interface TreeNode {
  title: string;
  key: string;
  value: string;
  children?: TreeNode[];
}

/** One parent per broker type, its children the type's brokers that have a name and a numeric id. */
export function brokerTreeNodes(tree: BrokerTree | undefined): TreeNode[] {
  return (tree?.brokerTypes ?? [])
    .filter((g) => typeof g.type === 'string')
    .map((g) => ({
      title: g.type!,
      key: `${GROUP_KEY}${g.type}`,
      value: `${GROUP_KEY}${g.type}`,
      children: (g.brokers ?? [])
        .filter((b) => typeof b.name === 'string' && b.name.trim() !== '' && typeof b.id === 'number' && Number.isFinite(b.id))
        .map((b) => ({ title: b.name!, key: String(b.id), value: String(b.id) })),
    }));
}

/** The broker ids a set of tree keys stands for: a parent for all its children, other keys as known decimal ids. */
export function selectedBrokerIds(keys: readonly string[], nodes: readonly TreeNode[]): number[] {
  const known = new Map<string, number>();
  for (const p of nodes) for (const c of p.children ?? []) known.set(c.value, Number(c.value));
  const out: number[] = [];
  const add = (id: number) => !out.includes(id) && out.push(id);
  for (const k of keys) {
    if (k.startsWith(GROUP_KEY)) {
      const parent = nodes.find((n) => n.value === k);
      for (const c of parent?.children ?? []) add(Number(c.value));
    } else if (/^-?\d+$/.test(k) && known.has(k)) {
      add(known.get(k)!);
    }
  }
  return out;
}

export const allBrokersSelected = (ids: readonly number[], nodes: readonly TreeNode[]) => {
  const all = nodes.flatMap((p) => (p.children ?? []).map((c) => Number(c.value)));
  return all.length > 0 && all.every((id) => ids.includes(id));
};

/** The "Брокеры" cell: the names of the group's broker ids (unknown ids skipped), joined with ", ". */
export function brokerNamesCell(ids: readonly number[] | undefined, tree: BrokerTree | undefined): string {
  const names = new Map<number, string>();
  for (const g of tree?.brokerTypes ?? []) for (const b of g.brokers ?? []) if (typeof b.id === 'number' && b.name) names.set(b.id, b.name);
  return (ids ?? []).filter((id) => names.has(id)).map((id) => names.get(id)!).join(', ');
}

/** The "Пользователи" cell: the trimmed non-empty logins joined with ", ". */
export function userLoginsCell(users: readonly ShortUser[] | undefined): string {
  return (users ?? []).map((u) => (u.login ?? '').trim()).filter(Boolean).join(', ');
}

/** The users selector's options: users with an id and a non-blank login, labelled by it. */
export function userOptions(users: readonly ShortUser[] | undefined) {
  return (users ?? [])
    .filter((u) => typeof u.id === 'number' && (u.login ?? '').trim() !== '')
    .map((u) => ({ value: u.id as number, label: (u.login ?? '').trim() }));
}
