// The link of a shared message as a notification or an action record
// carries it: another user wrote it, so only this interface's own page is
// followed.

/**
 * The address of a shared message, only when it is this interface's own
 * "/sharedMessage?…" page (a path, or a full address of the page's own
 * origin, as the share form writes it): never another site, a
 * "javascript:" address or a path that climbs elsewhere. Answers the path
 * to open inside the interface.
 */
export function sharedMessageLink(link: string | undefined, origin = globalThis.location?.origin ?? 'http://localhost'): string | null {
  if (!link || /[\\\s]/.test(link)) return null;
  try {
    const base = new URL(origin);
    const u = new URL(link, base);
    if (u.protocol !== base.protocol || u.host !== base.host || u.username || u.password) return null;
    if (u.pathname !== '/sharedMessage' || !u.search) return null;
    // Only what is written plainly: no dot segments or escapes that the parser folded away.
    if (!link.startsWith('/sharedMessage?') && !link.startsWith(`${base.protocol}//${base.host}/sharedMessage?`)) return null;
    return `${u.pathname}${u.search}`;
  } catch {
    return null;
  }
}

/** The browser's item where a shared message's page leaves the record of the message for the broker pages to open. */
export const SHARED_MESSAGE_ITEM = 'sharedMessage';

/** The query a shared message's page is opened with (a member without a value given empty). */
export const sharedMessageQuery = (values: Record<string, string | undefined>) =>
  `?${new URLSearchParams(Object.entries(values).map(([k, v]) => [k, v ?? ''])).toString()}`;
