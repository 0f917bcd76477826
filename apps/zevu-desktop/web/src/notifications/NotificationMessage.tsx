// A notification's message with its links: the sender's profile (only where
// profiles are shown) and, for a shared message, this interface's own page of it.
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router';
import { getAllUsers } from '../api/gen/operations';
import { isFlagOn } from '../shared/flags';
import { useTexts } from '../i18n';
import { notificationsKeys } from './keys';
import { messageValues, pieces, sharedMessageLink, SUBTYPES, type Notification, type NotificationSubType } from './messages';
import { notificationsTexts } from './texts';
import { profilePaths } from '../profile/paths';

export function useUsers(enabled = true) {
  return useQuery({ queryKey: notificationsKeys.users(), queryFn: () => getAllUsers(), enabled, staleTime: 60_000, meta: { silent: true } });
}

export function useSubtypeTitle() {
  const t = useTexts(notificationsTexts);
  return (n: Pick<Notification, 'subType'>) =>
    n.subType && SUBTYPES.includes(n.subType) ? t(`subtype.${n.subType}.title`) : `subtype.${n.subType ?? ''}.title`;
}

export function NotificationMessage({ n }: { n: Notification }) {
  const t = useTexts(notificationsTexts);
  const profiles = isFlagOn('userInfo.profile');
  const users = useUsers(profiles);
  if (!n.subType || !SUBTYPES.includes(n.subType)) return <span>{`subtype.${n.subType ?? ''}.message`}</span>;
  const values = messageValues(n, { profileLinks: profiles, commentText: (comment) => t('comment', { comment }) });
  const template = rawText(t, n.subType);
  const sender = users.data?.find((u) => u.login === n.sender);
  return (
    <span className="zevu-notification-message">
      {pieces(template, values).map((p, i) => {
        if (p.link === 0 && profiles && sender?.id !== undefined) return <Link key={i} to={profilePaths.user(sender.id)}>{p.text}</Link>;
        if (p.link === 1) {
          const to = sharedMessageLink(n.messageArgs?.link);
          if (to) return <Link key={i} to={to}>{p.text}</Link>;
        }
        return <span key={i}>{p.text}</span>;
      })}
    </span>
  );
}

// The message text with its {{name}} places kept: the values go in piece by piece.
function rawText(t: ReturnType<typeof useTexts<typeof notificationsTexts.ru>>, subType: NotificationSubType): string {
  const keep: Record<string, string> = {};
  for (const m of notificationsTexts.ru.subtype[subType].message.matchAll(/\{\{(\w+)\}\}/g)) keep[m[1]] = `{{${m[1]}}}`;
  return t(`subtype.${subType}.message`, keep);
}
