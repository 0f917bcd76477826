// Where the interface runs. Two independent tests decide every difference
// between the desktop shell and an ordinary browser:
//  - inside the shell: the shell's command bridge is present in the page;
//  - served by the shell: the page comes from the shell's own scheme, or from
//    the shell's local host name where the web view cannot take a custom scheme.

/** The custom URL scheme under which the shell serves the embedded pages. */
export const SHELL_SCHEME = 'zevu';
/** The host name the shell serves the pages under without a custom scheme. */
export const SHELL_HOST = `${SHELL_SCHEME}.localhost`;
/** The port the desktop backend listens on. */
export const BACKEND_PORT = 21820;

/**
 * The shell's command bridge: the shell puts this object into the page's
 * global scope before any page script runs. `invoke` calls a named command
 * with a JSON object of arguments; it resolves with the command's JSON answer
 * and rejects with the command's failure text.
 */
export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Listens to a shell event; returns the function that stops listening. */
  listen?(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __ZEVU_SHELL__?: ShellBridge;
    basePath?: string;
  }
}

type Scope = { __ZEVU_SHELL__?: unknown };

export function isInsideShell(scope: Scope = globalThis as Scope): boolean {
  const b = scope.__ZEVU_SHELL__ as ShellBridge | undefined;
  return !!b && typeof b.invoke === 'function';
}

export function isServedByShell(loc: { protocol: string; hostname: string } | undefined = globalThis.location): boolean {
  if (!loc) return false;
  return loc.protocol === `${SHELL_SCHEME}:` || loc.hostname === SHELL_HOST;
}

export function shellBridge(scope: Scope = globalThis as Scope): ShellBridge | undefined {
  return isInsideShell(scope) ? (scope.__ZEVU_SHELL__ as ShellBridge) : undefined;
}
