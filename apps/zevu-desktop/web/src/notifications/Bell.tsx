// The bell in the page header: a red dot while unread notifications exist,
// and a pop-over with the newest five of them, "read all" and "Показать все".
import { BellOutlined, CheckOutlined, CloseOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Badge, Button, Popover, Tooltip } from 'antd';
import dayjs from 'dayjs';
import relativeTime from 'dayjs/plugin/relativeTime';
import 'dayjs/locale/ru';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { getUnreadNotifications, markAllUnreadNotificationAsRead } from '../api/gen/operations';
import { useLiveConnected } from '../frame/live';
import { showFailure, showSuccess } from '../shared/toast';
import { useLang, useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { notificationsKeys } from './keys';
import type { Notification } from './messages';
import { useSubtypeTitle } from './NotificationMessage';
import { notificationsTexts } from './texts';
import './notifications.css';
import { notificationsPaths } from './paths';

dayjs.extend(relativeTime);

/** The unread list the bell, the page and the view dialog share: re-read every 15 s while the live channel is down. */
export function useUnread() {
  const connected = useLiveConnected();
  return useQuery({
    queryKey: keys.unreadNotifications,
    queryFn: () => getUnreadNotifications(),
    refetchInterval: connected ? false : 15_000,
    refetchIntervalInBackground: false,
    meta: { frame: true },
    throwOnError: false,
  });
}

/** Re-reads the unread list and the notification pages after a change. */
export function useRefreshNotifications() {
  const qc = useQueryClient();
  return () => {
    void readAnew(qc, keys.unreadNotifications);
    void readAnew(qc, notificationsKeys.list());
  };
}

export function useReadAll() {
  const t = useTexts(notificationsTexts);
  const refresh = useRefreshNotifications();
  return async () => {
    try {
      await markAllUnreadNotificationAsRead();
      showSuccess(t('bell.allRead'));
    } catch (e) {
      void showFailure(e);
    }
    refresh();
  };
}

// The time since, in the language the interface had when the row appeared.
function Since({ date }: { date: Notification['sentDate'] }) {
  const lang = useLang();
  const [fixed] = useState(lang === 'en' ? 'en' : 'ru');
  if (!date) return null;
  return <span className="zevu-bell-since">{dayjs(date).locale(fixed).fromNow()}</span>;
}

export default function Bell() {
  const t = useTexts(notificationsTexts);
  const unread = useUnread();
  const title = useSubtypeTitle();
  const readAll = useReadAll();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const [room, setRoom] = useState(400);
  useEffect(() => {
    if (!open) return;
    const r = button.current?.getBoundingClientRect();
    setRoom(Math.max(50, window.innerHeight - (r?.bottom ?? 0) - 30));
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        setOpen(false);
        button.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!unread.isSuccess) return null;
  const list = Array.isArray(unread.data) ? unread.data : [];
  const close = () => setOpen(false);
  const content = (
    <div className="zevu-bell-panel" style={{ maxHeight: room }} role="dialog" aria-label={t('title')}>
      <div className="zevu-bell-head">
        <strong>{t('title')}</strong>
        <span className="zevu-bell-tools">
          {list.length > 0 ? (
            <Tooltip title={t('bell.readAll')}>
              <Button type="text" size="small" icon={<CheckOutlined />} aria-label={t('bell.readAll')} onClick={() => void readAll()} className="zevu-bell-read-all" />
            </Tooltip>
          ) : null}
          <Button type="text" size="small" icon={<CloseOutlined />} aria-label={t('bell.close')} onClick={close} />
        </span>
      </div>
      {list.length === 0 ? (
        <div className="zevu-bell-none">{t('bell.none')}</div>
      ) : (
        <>
          <ul className="zevu-bell-rows">
            {list.slice(0, 5).map((n) => (
              <li key={n.id}>
                <button
                  type="button"
                  className="zevu-bell-row"
                  onClick={() => {
                    close();
                    navigate(notificationsPaths.root, { state: { notificationId: n.id } });
                  }}
                >
                  <span className="zevu-bell-row-dot" aria-hidden />
                  <span className="zevu-bell-row-title">{title(n)}</span>
                  <Since date={n.sentDate} />
                </button>
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="zevu-link-button zevu-bell-all"
            onClick={() => {
              close();
              navigate(notificationsPaths.root);
            }}
          >
            {t('bell.showAll')}
          </button>
        </>
      )}
    </div>
  );
  return (
    <Popover open={open} onOpenChange={setOpen} trigger="click" placement="bottomRight" content={content} arrow={false} align={{ offset: [50, 10] }} overlayClassName="zevu-bell-popover">
      <button
        ref={button}
        type="button"
        className="zevu-bell"
        data-guide-id="header-notifications"
        aria-label={list.length > 0 ? t('bell.unread', { count: list.length }) : t('bell.open')}
        aria-expanded={open}
        data-unread={list.length > 0}
      >
        <Badge dot={list.length > 0} color="#d4380d">
          <BellOutlined style={{ fontSize: 18 }} />
        </Badge>
      </button>
    </Popover>
  );
}
