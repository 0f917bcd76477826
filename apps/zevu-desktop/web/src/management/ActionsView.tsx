// The two action history pages' pieces: the filter form, whose values go
// into the page address on "Поиск", and the paged table of actions.
import { Button, DatePicker, Input, Select, Table, type TableColumnsType } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useMemo, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { useLang, useTexts } from '../i18n';
import { useChangeAddress } from '../shared/addressNow';
import { formatDate } from '../shared/date';
import { FieldRow } from '../shared/form';
import { LoadFailed } from '../shared/LoadFailed';
import { sharedTexts } from '../shared/texts';
import {
  ACTION_TYPES, actionComment, clearFilter, filterIsSet, filterOf, isActionCode, sameFilter, submitFilter, wrongOrder,
  type Action, type ActionType, type FilterValues, type ShortUser,
} from './actions';
import { managementTexts } from './texts';
import './management.css';
import { profilePaths } from '../profile/paths';

const ALL = '__all__';

export function ActionsFilter({ page, users }: { page: 'recent' | 'all'; users?: readonly ShortUser[] }) {
  const t = useTexts(managementTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const stored = useMemo(() => filterOf(params), [params]);
  const [v, setV] = useState<FilterValues>(stored);
  useEffect(() => setV(stored), [stored]);
  const bad = wrongOrder(v);
  const changed = !sameFilter(v, stored);
  const id = (name: string) => `actions-${page}-${name}`;
  const typeOptions = ACTION_TYPES.map((type) => ({ value: type, label: t(`actions.typeLabel.${type}`) }));
  return (
    <form
      className="zevu-actions-filter"
      aria-label={t('actions.filterForm')}
      onSubmit={(e) => {
        e.preventDefault();
        if (changed && !bad) changeAddress((now) => submitFilter(now, v));
      }}
    >
      <FieldRow id={id('from')} label={t('actions.from')} help={bad ? t('actions.fromAfterTo') : undefined}>
        <DatePicker
          id={id('from')}
          showTime
          format="DD.MM.YYYY HH:mm:ss"
          value={v.from ? dayjs(v.from) : null}
          onChange={(d) => setV({ ...v, from: d ? d.toDate() : null })}
          disabledDate={(d) => !!v.to && d.isAfter(dayjs(v.to), 'day')}
          style={{ width: 250 }}
        />
      </FieldRow>
      <FieldRow id={id('to')} label={t('actions.to')} help={bad ? t('actions.toBeforeFrom') : undefined}>
        <DatePicker
          id={id('to')}
          showTime
          format="DD.MM.YYYY HH:mm:ss"
          value={v.to ? dayjs(v.to) : null}
          onChange={(d) => setV({ ...v, to: d ? d.toDate() : null })}
          disabledDate={(d) => !!v.from && d.isBefore(dayjs(v.from), 'day')}
          style={{ width: 250 }}
        />
      </FieldRow>
      <FieldRow id={id('types')} label={t('actions.types')}>
        <Select
          id={id('types')}
          mode="multiple"
          allowClear
          maxTagCount="responsive"
          style={{ width: 250 }}
          value={v.types}
          onChange={(types: (ActionType | typeof ALL)[]) =>
            setV({ ...v, types: types.includes(ALL) ? (v.types.length === ACTION_TYPES.length ? [] : [...ACTION_TYPES]) : (types as ActionType[]) })
          }
          options={page === 'all' ? [{ value: ALL, label: t('actions.selectAll') }, ...typeOptions] : typeOptions}
        />
      </FieldRow>
      {users ? (
        <FieldRow id={id('users')} label={t('actions.users')}>
          <Select
            id={id('users')}
            mode="multiple"
            allowClear
            maxTagCount="responsive"
            style={{ width: 250 }}
            value={v.users}
            onChange={(logins: string[]) => setV({ ...v, users: logins })}
            options={users.filter((u) => u.login).map((u) => ({ value: u.login!, label: u.login! }))}
          />
        </FieldRow>
      ) : null}
      <FieldRow id={id('order')} label={t('actions.order')}>
        <Select
          id={id('order')}
          style={{ width: 200 }}
          value={v.oldestFirst}
          onChange={(oldestFirst: boolean) => setV({ ...v, oldestFirst })}
          options={[
            { value: false, label: t('actions.newestFirst') },
            { value: true, label: t('actions.oldestFirst') },
          ]}
        />
      </FieldRow>
      <FieldRow id={id('q')} label={page === 'all' ? t('actions.comment') : t('actions.search')}>
        <Input id={id('q')} style={{ width: 250 }} value={v.q} onChange={(e) => setV({ ...v, q: e.target.value })} allowClear />
      </FieldRow>
      <div className="zevu-actions-filter-buttons">
        <Button type="primary" htmlType="submit" disabled={!changed || bad}>
          {t('actions.submit')}
        </Button>
        <Button
          onClick={() => {
            setV(filterOf(clearFilter(params)));
            changeAddress(clearFilter);
          }}
          disabled={!filterIsSet(v) && !filterIsSet(stored)}
        >
          {t('actions.clear')}
        </Button>
      </div>
    </form>
  );
}

function Comment({ a, admin }: { a: Action; admin: boolean }) {
  const ts = useTexts(sharedTexts);
  const lang = useLang();
  const table = managementTexts[lang === 'en' ? 'en' : 'ru'].actions;
  const parts = actionComment(a, { subtype: table.subtype, shareMany: table.shareMany, rating: (r) => ts(`rating.${r}`) }, admin);
  return (
    <span className="zevu-action-comment">
      {parts.map((p, i) => (p.to ? <Link key={i} to={p.to}>{p.text}</Link> : <span key={i}>{p.text}</span>))}
    </span>
  );
}

export interface ActionsTableProps {
  rows: readonly Action[];
  pageCount: number;
  page: number;
  perPage: number;
  loading: boolean;
  error: unknown;
  onRetry: () => void;
  /** the author column and the administrator's comments */
  authors?: { users: readonly ShortUser[] | undefined } | null;
  adminComments: boolean;
}

export function ActionsTable(p: ActionsTableProps) {
  const t = useTexts(managementTexts);
  const changeAddress = useChangeAddress();
  if (p.error && !p.rows.length) return <LoadFailed error={p.error} onRetry={p.onRetry} />;
  const title = (a: Action) => (isActionCode(a.subType) ? t(`actions.subtype.${a.subType}.title`) : `actions.subtype.${a.subType ?? ''}.title`);
  const columns: TableColumnsType<Action> = [
    { key: 'date', title: t('actions.date'), width: 170, render: (_, a) => <span className="zevu-action-date">{formatDate(a.creationDate)}</span> },
    ...(p.authors
      ? [
          {
            key: 'user',
            title: t('actions.user'),
            width: 160,
            render: (_: unknown, a: Action) => {
              const u = p.authors!.users?.find((x) => x.login === a.login);
              return u?.id !== undefined ? <Link to={profilePaths.user(u.id)}>{a.login}</Link> : a.login;
            },
          },
        ]
      : []),
    { key: 'type', title: t('actions.type'), width: 160, render: (_, a) => (a.type ? t(`actions.typeLabel.${a.type}`) : '') },
    { key: 'description', title: t('actions.description'), width: 240, render: (_, a) => title(a) },
    { key: 'comment', title: t('actions.comment'), width: 350, render: (_, a) => <Comment a={a} admin={p.adminComments} /> },
  ];
  return (
    <Table<Action>
      className="zevu-actions-table"
      aria-label={t('actions.table')}
      rowKey={(a) => String(a.id)}
      columns={columns}
      dataSource={[...p.rows]}
      loading={p.loading}
      locale={{ emptyText: p.loading ? ' ' : t('actions.noData') }}
      pagination={{
        current: p.page,
        pageSize: p.perPage,
        total: Math.max(1, p.pageCount) * p.perPage,
        showSizeChanger: true,
        // The pager stays even with a single page.
        hideOnSinglePage: false,
        pageSizeOptions: [10, 20, 50, 100],
        onChange: (page, size) =>
          changeAddress((next) => {
            next.set('page', String(size !== p.perPage ? 1 : page));
            next.set('perPage', String(size));
          }),
      }}
    />
  );
}
