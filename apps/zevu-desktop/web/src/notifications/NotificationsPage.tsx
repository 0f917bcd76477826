// "/ui/notifications": the search, the filter form, the paged table whose
// unread rows are bold and become read when expanded, the row menu, and the
// view dialog of a notification opened from the bell.
import { MoreOutlined } from '@ant-design/icons';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Button, Checkbox, DatePicker, Dropdown, Input, Modal, Select, Table, type TableColumnsType } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Link, useLocation, useSearchParams } from 'react-router';
import {
  deleteNotificationById,
  getNotifications,
  markNotificationAsReadById,
  markNotificationAsUnreadById,
} from '../api/gen/operations';
import { confirmDialog } from '../shared/confirm';
import { isFlagOn } from '../shared/flags';
import { PageTitle } from '../shared/PageTitle';
import { showFailure, showSuccess } from '../shared/toast';
import { useTexts } from '../i18n';
import { useChangeAddress, useFilledAddress } from '../shared/addressNow';
import { FieldRow } from '../shared/form';
import { LoadFailed } from '../shared/LoadFailed';
import { useDebouncedParam } from '../shared/useDebouncedParam';
import { useReadAll, useRefreshNotifications, useUnread } from './Bell';
import { notificationsKeys } from './keys';
import { addressDate, NOTIFICATION_TYPES, showDate, toAddressDate, type Notification, type NotificationType } from './messages';
import { NotificationMessage, useSubtypeTitle, useUsers } from './NotificationMessage';
import { notificationsTexts } from './texts';
import './notifications.css';
import { profilePaths } from '../profile/paths';

const DEFAULTS: [string, string][] = [['perPage', '10'], ['page', '1'], ['unreadOnly', 'false'], ['oldestFirst', 'false']];

/** The address with the defaults it lacks; null when it lacks none. */
function withDefaults(p: URLSearchParams): URLSearchParams | null {
  const missing = DEFAULTS.filter(([k]) => !p.has(k));
  if (!missing.length) return null;
  const next = new URLSearchParams(p);
  for (const [k, v] of missing) next.set(k, v);
  return next;
}

/** What the address asks of GetNotifications. */
export function notificationQuery(p: URLSearchParams) {
  const num = (name: string, dflt: number) => {
    const n = Number(p.get(name));
    return Number.isInteger(n) && n > 0 ? n : dflt;
  };
  const types = (p.get('types') ?? '').split(',').filter((t): t is NotificationType => (NOTIFICATION_TYPES as string[]).includes(t));
  return {
    page: num('page', 1),
    perPage: num('perPage', 20),
    ...(types.length ? { types } : {}),
    ...(p.get('q') ? { search: p.get('q')! } : {}),
    ...(addressDate(p.get('fromDate')) ? { fromDate: addressDate(p.get('fromDate')) } : {}),
    ...(addressDate(p.get('toDate')) ? { toDate: addressDate(p.get('toDate')) } : {}),
    ...(p.get('oldestFirst') === 'true' ? { oldestFirst: true } : {}),
    ...(p.get('unreadOnly') === 'true' ? { unreadOnly: true } : {}),
  };
}

interface FilterValues {
  from: Dayjs | null;
  to: Dayjs | null;
  types: NotificationType[];
  oldestFirst: boolean;
  unreadOnly: boolean;
}

function filterOf(p: URLSearchParams): FilterValues {
  const from = addressDate(p.get('fromDate'));
  const to = addressDate(p.get('toDate'));
  return {
    from: from ? dayjs(from) : null,
    to: to ? dayjs(to) : null,
    types: (p.get('types') ?? '').split(',').filter((t): t is NotificationType => (NOTIFICATION_TYPES as string[]).includes(t)),
    oldestFirst: p.get('oldestFirst') === 'true',
    unreadOnly: p.get('unreadOnly') === 'true',
  };
}

const same = (a: FilterValues, b: FilterValues) =>
  (a.from?.valueOf() ?? null) === (b.from?.valueOf() ?? null) &&
  (a.to?.valueOf() ?? null) === (b.to?.valueOf() ?? null) &&
  a.types.join(',') === b.types.join(',') &&
  a.oldestFirst === b.oldestFirst &&
  a.unreadOnly === b.unreadOnly;

function Filter() {
  const t = useTexts(notificationsTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const stored = useMemo(() => filterOf(params), [params]);
  const [v, setV] = useState(stored);
  useEffect(() => setV(stored), [stored]);
  const wrongOrder = v.from && v.to && v.from.isAfter(v.to);
  const changed = !same(v, stored);
  const anySet = !!(v.from || v.to || v.types.length || v.oldestFirst || v.unreadOnly);
  const submit = () =>
    changeAddress((next) => {
      next.set('page', '1');
      if (v.from) next.set('fromDate', toAddressDate(v.from.toDate()));
      else next.delete('fromDate');
      if (v.to) next.set('toDate', toAddressDate(v.to.toDate()));
      else next.delete('toDate');
      next.set('unreadOnly', String(v.unreadOnly));
      if (v.types.length) next.set('types', v.types.join(','));
      else next.delete('types');
      next.set('oldestFirst', String(v.oldestFirst));
    });
  const clear = () =>
    changeAddress((next) => {
      for (const k of ['fromDate', 'toDate', 'types', 'unreadOnly', 'oldestFirst']) next.delete(k);
    });
  return (
    <form
      className="zevu-notification-filter"
      onSubmit={(e) => {
        e.preventDefault();
        if (changed && !wrongOrder) submit();
      }}
    >
      <FieldRow id="notification-from" label={t('page.from')} help={wrongOrder ? t('page.fromAfterTo') : undefined}>
        <DatePicker id="notification-from" showTime format="DD.MM.YYYY HH:mm:ss" value={v.from} onChange={(d) => setV({ ...v, from: d })} disabledDate={(d) => !!v.to && d.isAfter(v.to, 'day')} style={{ width: 250 }} />
      </FieldRow>
      <FieldRow id="notification-to" label={t('page.to')} help={wrongOrder ? t('page.toBeforeFrom') : undefined}>
        <DatePicker id="notification-to" showTime format="DD.MM.YYYY HH:mm:ss" value={v.to} onChange={(d) => setV({ ...v, to: d })} disabledDate={(d) => !!v.from && d.isBefore(v.from, 'day')} style={{ width: 250 }} />
      </FieldRow>
      <FieldRow id="notification-types" label={t('page.types')}>
        <Select
          id="notification-types"
          mode="multiple"
          allowClear
          style={{ width: 250 }}
          value={v.types}
          onChange={(types) => setV({ ...v, types })}
          options={NOTIFICATION_TYPES.map((type) => ({ value: type, label: t(`type.${type}`) }))}
        />
      </FieldRow>
      <FieldRow id="notification-order" label={t('page.order')}>
        <Select
          id="notification-order"
          style={{ width: 200 }}
          value={v.oldestFirst}
          onChange={(oldestFirst) => setV({ ...v, oldestFirst })}
          options={[
            { value: false, label: t('page.newestFirst') },
            { value: true, label: t('page.oldestFirst') },
          ]}
        />
      </FieldRow>
      <Checkbox checked={v.unreadOnly} onChange={(e) => setV({ ...v, unreadOnly: e.target.checked })} className="zevu-notification-unread-only">
        {t('page.unreadOnly')}
      </Checkbox>
      <div className="zevu-notification-filter-buttons">
        <Button type="primary" htmlType="submit" disabled={!changed || !!wrongOrder}>
          {t('page.submit')}
        </Button>
        <Button onClick={clear} disabled={!anySet}>
          {t('page.clear')}
        </Button>
      </div>
    </form>
  );
}

function RowMenu({ n }: { n: Notification }) {
  const t = useTexts(notificationsTexts);
  const refresh = useRefreshNotifications();
  const button = useRef<HTMLButtonElement>(null);
  const mark = useMutation({
    mutationFn: () => (n.unread ? markNotificationAsReadById({ id: n.id! }) : markNotificationAsUnreadById({ id: n.id! })),
    onError: (e) => void showFailure(e),
    onSettled: refresh,
  });
  const remove = () =>
    confirmDialog({
      message: t('page.removeAsk'),
      returnFocus: button.current,
      onConfirm: async () => {
        try {
          await deleteNotificationById({ id: n.id! });
          showSuccess(t('page.removed'));
        } catch (e) {
          void showFailure(e);
        }
        refresh();
      },
    });
  return (
    <Dropdown
      trigger={['click']}
      menu={{
        items: [
          { key: 'mark', label: n.unread ? t('page.markRead') : t('page.markUnread'), disabled: mark.isPending, onClick: () => mark.mutate() },
          { key: 'remove', label: t('page.remove'), danger: true, onClick: remove },
        ],
      }}
    >
      <Button ref={button} type="text" size="small" icon={<MoreOutlined />} aria-label={t('page.rowMenu')} className="zevu-notification-menu" />
    </Dropdown>
  );
}

function ViewDialog({ id, onClose }: { id: number; onClose: () => void }) {
  const t = useTexts(notificationsTexts);
  const unread = useUnread();
  const refresh = useRefreshNotifications();
  const n = unread.data?.find((x) => x.id === id);
  const close = () => {
    onClose();
    if (n) void markNotificationAsReadById({ id }).then(refresh, (e) => void showFailure(e));
  };
  return (
    <Modal open title={t('page.view')} onCancel={close} footer={<Button type="primary" onClick={close}>{t('page.close')}</Button>} className="zevu-notification-view">
      {n ? (
        <>
          <p className="zevu-notification-received">{t('page.received', { sentDate: showDate(n.sentDate).replace(' ', ' в ') })}</p>
          <NotificationMessage n={n} />
        </>
      ) : (
        <p>{t('page.gone')}</p>
      )}
    </Modal>
  );
}

export default function NotificationsPage() {
  const t = useTexts(notificationsTexts);
  const title = useSubtypeTitle();
  const [search, setSearch] = useDebouncedParam('q');
  const [showFilter, setShowFilter] = useState(false);
  const unread = useUnread();
  const readAll = useReadAll();
  const refresh = useRefreshNotifications();
  const location = useLocation();
  const [viewing, setViewing] = useState<number | null>(null);
  const profiles = isFlagOn('userInfo.profile');
  const users = useUsers(profiles);

  // Shown and read at once with the defaults the address is about to get.
  const params = useFilledAddress(withDefaults, { state: location.state });
  const changeAddress = useChangeAddress();

  // A notification opened from the bell: its dialog, and the address without it.
  useEffect(() => {
    const id = (location.state as { notificationId?: unknown } | null)?.notificationId;
    if (typeof id !== 'number') return;
    setViewing(id);
    changeAddress(() => {}, { replace: true, state: null });
  }, [location.state]); // eslint-disable-line react-hooks/exhaustive-deps

  const query = notificationQuery(params);
  const list = useQuery({ queryKey: notificationsKeys.page(query), queryFn: () => getNotifications(query), placeholderData: (prev) => prev, meta: { silent: true } });
  const [expanded, setExpanded] = useState<number[]>([]);

  const columns: TableColumnsType<Notification> = [
    { key: 'date', title: t('page.date'), width: 170, render: (_, n) => showDate(n.sentDate) },
    { key: 'type', title: t('page.typeColumn'), width: 140, render: (_, n) => (n.type ? t(`type.${n.type}`) : '') },
    ...(profiles
      ? [
          {
            key: 'author',
            title: t('page.author'),
            width: 200,
            render: (_: unknown, n: Notification) => {
              const u = users.data?.find((x) => x.login === n.sender);
              return u?.id !== undefined ? <Link to={profilePaths.user(u.id)}>{n.sender}</Link> : n.sender;
            },
          },
        ]
      : []),
    {
      key: 'title',
      title: t('page.heading'),
      width: 600,
      render: (_, n) => (
        <span className="zevu-notification-title">
          {title(n)}
          {n.unread ? <span className="zevu-sr-only">{` (${t('page.unread')})`}</span> : null}
        </span>
      ),
    },
    { key: 'menu', title: <span className="zevu-sr-only">{t('page.actionsColumn')}</span>, width: 50, render: (_, n) => <RowMenu n={n} /> },
  ];

  const rows = list.data?.notifications ?? [];
  const page = query.page;
  const perPage = query.perPage;
  return (
    <div className="zevu-notifications-page" data-screen="notifications">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <div className="zevu-notifications-toolbar">
        <Input.Search aria-label={t('page.search')} placeholder={t('page.search')} value={search} onChange={(e) => setSearch(e.target.value)} style={{ width: 500 }} allowClear />
        <Button type="link" onClick={() => setShowFilter((s) => !s)} aria-expanded={showFilter}>
          {t('page.filter')}
        </Button>
        {unread.data && unread.data.length > 0 ? <Button onClick={() => void readAll()}>{t('page.readAll')}</Button> : null}
      </div>
      {showFilter ? <Filter /> : null}
      {list.isError && !list.data ? (
        <LoadFailed error={list.error} onRetry={() => void list.refetch()} />
      ) : (
        <Table<Notification>
          className="zevu-notifications-table"
          aria-label={t('page.table')}
          rowKey={(n) => String(n.id)}
          columns={columns}
          dataSource={rows}
          loading={list.isFetching && !list.data}
          locale={{ emptyText: list.isPending ? ' ' : t('page.noData') }}
          rowClassName={(n) => (n.unread ? 'zevu-notification-unread' : '')}
          expandable={{
            expandedRowKeys: expanded.map(String),
            onExpand: (open, n) => {
              setExpanded((e) => (open ? [...e, n.id!] : e.filter((x) => x !== n.id)));
              if (open && n.unread) void markNotificationAsReadById({ id: n.id! }).then(refresh, (e) => void showFailure(e));
            },
            expandedRowRender: (n) => <NotificationMessage n={n} />,
            expandIcon: ({ expanded: open, onExpand, record }) => (
              <button type="button" className="zevu-notification-expand" aria-expanded={open} aria-label={open ? t('page.collapse') : t('page.expand')} onClick={(e) => onExpand(record, e)}>
                {open ? '−' : '+'}
              </button>
            ),
          }}
          pagination={{
            current: page,
            pageSize: perPage,
            total: (list.data?.pageCount ?? 1) * perPage,
            showSizeChanger: true,
            pageSizeOptions: [10, 20, 50, 100],
            onChange: (p, size) =>
              changeAddress((next) => {
                next.set('page', String(size !== perPage ? 1 : p));
                next.set('perPage', String(size));
              }),
          }}
        />
      )}
      {viewing !== null ? <ViewDialog id={viewing} onClose={() => setViewing(null)} /> : null}
    </div>
  );
}
