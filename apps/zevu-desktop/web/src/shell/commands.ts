// The shell's commands as the interface uses them. Outside the shell the
// three frame commands do nothing, and any other call fails.
import { shellBridge } from '../api/where';

export class ShellUnavailableError extends Error {
  override name = 'ShellUnavailableError';
  constructor() {
    super('The shell interface is unavailable: the interface runs in a browser');
  }
}

export function invokeShell<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(new ShellUnavailableError());
  return bridge.invoke(command, args) as Promise<T>;
}

/** The shell's version, or undefined outside the shell. */
export async function appVersion(): Promise<string | undefined> {
  if (!shellBridge()) return undefined;
  const v = await invokeShell('get_app_version');
  return typeof v === 'string' ? v : undefined;
}

export async function openLogsFolder(): Promise<void> {
  if (!shellBridge()) return;
  await invokeShell('open_logs_folder');
}

export async function setUnsavedChanges(hasChanges: boolean): Promise<void> {
  if (!shellBridge()) return;
  await invokeShell('set_unsaved_changes', { hasChanges });
}

export async function relaunchAfterUpdate(): Promise<void> {
  if (!shellBridge()) return;
  await invokeShell('relaunch_after_update');
}

/** The version as the side menu shows it: without a trailing "-SNAPSHOT"; none when not a text. */
export function displayVersion(v: unknown): string | undefined {
  if (typeof v !== 'string' || !v) return undefined;
  return v.replace(/-SNAPSHOT$/, '');
}
