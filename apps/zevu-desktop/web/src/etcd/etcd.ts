// The pure parts of the etcd pages: what each form sends, and what it
// finds wrong before sending.
import type { Model } from '../api/models';

type EtcdKey = Model<'EtcdKey'>;
type Watcher = Model<'EtcdPersonalWatcher'>;
type Role = Model<'EtcdRole'>;
type UserRequest = Model<'UpdateEtcdUser'>;
export type Permission = Model<'EtcdRolePermission'>;
export type KeyEvent = Model<'EtcdKeyEvent'>;

export const PERMISSIONS: readonly Permission[] = ['READ', 'WRITE', 'READWRITE'];
export const KEY_EVENTS: readonly KeyEvent[] = ['PUT', 'DELETE'];

export type Problem = 'required' | 'mismatch' | 'number' | 'noActions';
export type Problems<F extends string> = Partial<Record<F, Problem>>;

// ---- keys ------------------------------------------------------------------

export interface KeyForm {
  key: string;
  value: string;
  ttl: string;
}

export function keyProblems(f: KeyForm): Problems<keyof KeyForm> {
  const p: Problems<keyof KeyForm> = {};
  if (f.key.trim() === '') p.key = 'required';
  if (f.value === '') p.value = 'required';
  if (f.ttl.trim() !== '' && !/^\d+$/.test(f.ttl.trim())) p.ttl = 'number';
  return p;
}

/** The key to send; a time to live only when one is typed (0 and empty: none). */
export function keyRequest(f: KeyForm): EtcdKey {
  const out: EtcdKey = { key: f.key.trim(), value: f.value };
  const ttl = Number(f.ttl.trim());
  if (f.ttl.trim() !== '' && ttl > 0) out.ttl = ttl;
  return out;
}

export const keyForm = (k?: EtcdKey): KeyForm => ({ key: k?.key ?? '', value: k?.value ?? '', ttl: k?.ttl ? String(k.ttl) : '' });

// ---- watchers --------------------------------------------------------------

export interface WatcherForm {
  name: string;
  key: string;
  prefix: boolean;
  actions: { action: KeyEvent; event: 'NOTIFICATION_CENTER' }[];
}

export const watcherForm = (w?: Watcher): WatcherForm => ({
  name: w?.name ?? '',
  key: w?.key ?? '',
  prefix: w?.prefix === true,
  actions: w?.actions?.length
    ? w.actions.map((a) => ({ action: a.action ?? 'PUT', event: 'NOTIFICATION_CENTER' }))
    : [{ action: 'PUT', event: 'NOTIFICATION_CENTER' }],
});

export function watcherProblems(f: WatcherForm): Problems<'name' | 'key' | 'actions'> {
  const p: Problems<'name' | 'key' | 'actions'> = {};
  if (f.name.trim() === '') p.name = 'required';
  if (f.key.trim() === '') p.key = 'required';
  if (f.actions.length === 0) p.actions = 'noActions';
  return p;
}

export const watcherRequest = (f: WatcherForm): Watcher => ({ name: f.name.trim(), key: f.key, prefix: f.prefix, actions: f.actions.map((a) => ({ ...a })) });

// ---- roles -----------------------------------------------------------------

export interface AccessRow {
  key: string;
  permission: Permission;
  prefix: boolean;
}

export interface RoleForm {
  name: string;
  access: AccessRow[];
}

export const roleForm = (r?: Role): RoleForm => ({
  name: r?.name ?? '',
  access: (r?.access ?? []).map((a) => ({ key: a.key, permission: a.permission, prefix: a.prefix === true })),
});

export function roleProblems(f: RoleForm): { name?: Problem; rows: number[] } {
  return { name: f.name.trim() === '' ? 'required' : undefined, rows: f.access.flatMap((a, i) => (a.key === '' ? [i] : [])) };
}

export const roleRequest = (f: RoleForm): Role => ({ name: f.name.trim(), access: f.access.map((a) => ({ key: a.key, permission: a.permission, prefix: a.prefix })) });

// ---- users -----------------------------------------------------------------

export interface UserForm {
  userName: string;
  noPassword: boolean;
  password: string;
  repeatPassword: string;
  roles: string[];
}

export const userForm = (u?: Model<'EtcdUserInfo'>): UserForm => ({
  userName: u?.userName ?? '',
  noPassword: false,
  password: '',
  repeatPassword: '',
  roles: u?.roles ?? [],
});

/**
 * A new user needs a password typed twice alike unless "no password"; an
 * edited one keeps its password when both fields stay empty.
 */
export function userProblems(f: UserForm, editing: boolean): Problems<'userName' | 'password' | 'repeatPassword'> {
  const p: Problems<'userName' | 'password' | 'repeatPassword'> = {};
  if (f.userName.trim() === '') p.userName = 'required';
  if (f.noPassword) return p;
  if (editing && f.password === '' && f.repeatPassword === '') return p;
  if (f.password === '') p.password = 'required';
  if (f.repeatPassword === '') p.repeatPassword = 'required';
  else if (f.password !== f.repeatPassword) p.repeatPassword = 'mismatch';
  return p;
}

/** What is sent: never a password with "no password", never the repeated one, none when an edit keeps it. */
export function userRequest(f: UserForm): UserRequest {
  const out: UserRequest = { userName: f.userName.trim(), roles: [...f.roles] };
  if (f.noPassword) out.noPassword = true;
  else if (f.password !== '') out.password = f.password;
  return out;
}

/** The names in a bulk deletion's question, in the order they were selected. */
export const listNames = (names: readonly string[]) => names.join(', ');
