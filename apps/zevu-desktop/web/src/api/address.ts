import { BACKEND_PORT, isServedByShell } from './where';

type Loc = { protocol: string; hostname: string; host: string };

/** HTTP base put in front of an operation's path; empty means the page's own origin. */
export function httpBase(loc: Loc | undefined = globalThis.location): string {
  return isServedByShell(loc) ? `http://localhost:${BACKEND_PORT}` : '';
}

/** Address of the live STOMP endpoint. */
export function liveEndpoint(loc: Loc | undefined = globalThis.location): string {
  if (!loc || isServedByShell(loc)) return `${`http://localhost:${BACKEND_PORT}`.replace(/^http/, 'ws')}/core/streams`;
  return `${loc.protocol === 'https:' ? 'wss:' : 'ws:'}//${loc.host}/core/streams`;
}

/** Requests from the shell's pages carry no cookies; a browser deployment keeps its own. */
export function credentialsMode(loc: Loc | undefined = globalThis.location): RequestCredentials {
  return isServedByShell(loc) ? 'omit' : 'include';
}
