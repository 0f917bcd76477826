// How a notification reads: its sub-type's title and message, the message's
// {{name}} values filled from the notification's arguments, and the marked
// parts (<0>…</0>, <1>…</1>) that become links. The values are put in as
// text after the markers are found, so an argument another user wrote can
// never make a link of its own.
import dayjs from 'dayjs';
import customParseFormat from 'dayjs/plugin/customParseFormat';
import type { Model } from '../api/models';

dayjs.extend(customParseFormat);

export type Notification = Model<'NotificationDto'>;
export type NotificationSubType = Model<'NotificationSubType'>;
export type NotificationType = Model<'NotificationType'>;

export const NOTIFICATION_TYPES: readonly NotificationType[] = ['MESSAGES', 'TOPICS', 'BROKERS', 'TEMPLATES', 'SCENARIOS', 'CREDENTIALS', 'REST', 'KEYS', 'OTHER'];

export const SUBTYPES: readonly NotificationSubType[] = [
  'NEW_BROKER_CREATED', 'BROKER_STATUS_CHANGED', 'BROKER_AUTO_DISABLED', 'MESSAGE_SHARED', 'TOPIC_ANALYSIS_FINISHED', 'TEMPLATE_SHARED',
  'TEMPLATES_SHARED', 'COLLECTION_SHARED', 'COLLECTION_SEND', 'SCENARIO_SHARED', 'SCENARIO_STARTED', 'SCENARIO_DONE', 'SCENARIO_CANCELED',
  'SCENARIO_FAILED', 'SCENARIO_TIMEOUT', 'SCENARIO_CLEANED', 'CREDENTIALS_SHARED', 'HTTP_REQUEST_SHARED', 'ETCD_KEY_UPDATED', 'ETCD_KEY_DELETED',
  'MESSAGES_SENT', 'MESSAGES_FAILED',
];

/** One piece of a message: plain text, or the text of marker `link` (0: the sender's profile, 1: the shared address). */
export interface Piece {
  text: string;
  link?: number;
}

/** Splits a message text at its markers; the values are filled into each piece's text afterwards. */
export function pieces(template: string, values: Readonly<Record<string, string>>): Piece[] {
  const out: Piece[] = [];
  const re = /<(\d)>([\s\S]*?)<\/\1>/g;
  let at = 0;
  for (const m of template.matchAll(re)) {
    if (m.index > at) out.push({ text: fill(template.slice(at, m.index), values) });
    out.push({ text: fill(m[2], values), link: Number(m[1]) });
    at = m.index + m[0].length;
  }
  if (at < template.length) out.push({ text: fill(template.slice(at), values) });
  return out;
}

/** Puts the values into "{{name}}" places; a missing value is empty. */
export function fill(text: string, values: Readonly<Record<string, string>>): string {
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (_, name: string) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name] : ''));
}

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

/** The reasons of a cleaned scenario: "1. task: error,2. …"; a value that does not read as that list is shown as it came. */
export function cleanedReasons(raw: string | undefined): string {
  if (!raw) return '';
  try {
    const list: unknown = JSON.parse(raw.replace(/\\/g, ''));
    if (!Array.isArray(list)) return raw;
    return list
      .map((e, i) => {
        const r = (e ?? {}) as { taskName?: unknown; errorMessage?: unknown };
        return `${i + 1}. ${String(r.taskName ?? '')}: ${String(r.errorMessage ?? '')}`;
      })
      .join(',');
  } catch {
    return raw;
  }
}

/** The values a notification's message takes, with the comment and the reasons prepared. */
export function messageValues(
  n: Pick<Notification, 'subType' | 'messageArgs'>,
  opts: { profileLinks: boolean; commentText: (comment: string) => string },
): Record<string, string> {
  const args: Record<string, string> = { ...(n.messageArgs ?? {}) };
  args.comment = args.comment ? opts.commentText(args.comment) : '';
  if (n.subType === 'SCENARIO_CLEANED') args.reasons = cleanedReasons(args.reasons);
  if (n.subType === 'MESSAGE_SHARED' && !opts.profileLinks) args.login = '';
  return args;
}

/** Dates as the lists show them. */
export const showDate = (d: Date | string | undefined | null) => (d ? dayjs(d).format('DD.MM.YYYY HH:mm:ss') : '');

/** Filter dates as the page address holds them, read as local time. */
export const ADDRESS_DATE = 'DD-MM-YYYY HH:mm:ss';
export function addressDate(text: string | null): Date | undefined {
  if (!text) return undefined;
  const d = dayjs(text, ADDRESS_DATE, true);
  return d.isValid() ? d.toDate() : undefined;
}
export const toAddressDate = (d: Date) => dayjs(d).format(ADDRESS_DATE);
