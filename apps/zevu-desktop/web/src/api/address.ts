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

/**
 * An image of the backend's (a link under "/core/", or on the backend's own
 * address) as an image element takes it: on the backend's address inside the
 * shell, and asked for with CORS, so that its Origin tells the backend which
 * page it is for (the backend refuses requests made for other sites, and an
 * image of the shell's scheme carries no Referer). Other links as they are.
 */
export function backendImage(link: string | undefined, loc: Loc | undefined = globalThis.location): { src?: string; crossOrigin?: 'anonymous' } {
  if (!link) return {};
  const base = httpBase(loc);
  if (link.startsWith('/core/')) return { src: `${base}${link}`, crossOrigin: 'anonymous' };
  if (base && link.startsWith(`${base}/`)) return { src: link, crossOrigin: 'anonymous' };
  return { src: link };
}
