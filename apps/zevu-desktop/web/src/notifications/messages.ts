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

export { fill, pieces, type Piece } from '../shared/markedText';
export { sharedMessageLink } from '../shared/sharedMessageLink';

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

export { ADDRESS_DATE, addressDate, toAddressDate } from '../shared/addressDate';
