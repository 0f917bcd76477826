// The frame of the four etcd pages: a search box on "search", a table read
// page by page from the backend with row selection, one question for a
// deletion of the selected rows (listing them), an add drawer, and
// "Изменить" and "Удалить" per row.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient, type QueryKey } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Button, Checkbox, Input, Table, type TableProps } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useState, type ReactNode } from 'react';
import { confirmDialog } from '../shared/confirm';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { Pager, useListParams } from '../shared/listParts';
import { LoadFailed } from '../shared/LoadFailed';
import { listNames } from './etcd';
import { etcdTexts } from './texts';
import './etcd.css';

export interface ListQuery {
  page: number;
  perPage: number;
  search?: string;
}

export interface DrawerProps<T> {
  open: boolean;
  /** the row being edited; null: a new one */
  editing: T | null;
  onClose: () => void;
  /** after a save: the list is read again */
  onSaved: () => void;
}

export interface EtcdListProps<T, Q extends ListQuery> {
  screen: string;
  label: string;
  /** the read's key for a query (under the broker's keys) */
  queryKey: (query: Q) => QueryKey;
  /** the key prefix of every page of the list */
  listKey: QueryKey;
  query: (base: ListQuery) => Q;
  read: (query: Q) => Promise<{ items?: T[] | null; pageCount?: number }>;
  name: (row: T) => string;
  columns: ColumnsType<T>;
  addLabel: string;
  deleteOne: (name: string) => Promise<unknown>;
  deleteMany: (names: string[]) => Promise<unknown>;
  texts: { question: (name: string) => string; manyQuestion: (names: string) => string; deleted: string; deletedMany: string };
  drawer: (props: DrawerProps<T>) => ReactNode;
  onTableChange?: TableProps<T>['onChange'];
}

export function EtcdList<T, Q extends ListQuery>(p: EtcdListProps<T, Q>) {
  const t = useTexts(etcdTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const list = useListParams();
  const [selected, setSelected] = useState<string[]>([]);
  const [drawer, setDrawer] = useState<{ editing: T | null } | null>(null);
  const query = p.query({ page: list.page, perPage: list.perPage, search: list.searched });
  const q = useQuery({ queryKey: p.queryKey(query), queryFn: () => p.read(query), refetchOnMount: 'always', placeholderData: (prev) => prev });
  const refresh = () => void readAnew(qc, p.listKey);
  const rows = q.error ? [] : (q.data?.items ?? []);
  const pageNames = rows.map(p.name);
  // Selected names stay selected across pages, in the order they were chosen.
  const toggle = (name: string, on: boolean) => setSelected((s) => (on ? (s.includes(name) ? s : [...s, name]) : s.filter((n) => n !== name)));

  const removeOne = (name: string, opener: HTMLElement | null) =>
    confirmDialog({
      message: p.texts.question(name),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await p.deleteOne(name);
          showSuccess(p.texts.deleted);
          setSelected((s) => s.filter((n) => n !== name));
          refresh();
        } catch (e) {
          fail(e);
        }
      },
    });
  const removeSelected = (opener: HTMLElement | null) => {
    const names = [...selected];
    confirmDialog({
      message: p.texts.manyQuestion(listNames(names)),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await p.deleteMany(names);
          showSuccess(p.texts.deletedMany);
          setSelected([]);
          refresh();
        } catch (e) {
          fail(e);
        }
      },
    });
  };

  const columns: ColumnsType<T> = [
    ...p.columns,
    {
      key: 'actions',
      width: 190,
      title: <span className="zevu-sr-only">{t('common.actions')}</span>,
      render: (_v, r) => (
        <span className="zevu-etcd-row-actions">
          <Button size="small" type="link" className="zevu-etcd-edit" aria-label={t('common.editRow', { name: p.name(r) })} onClick={() => setDrawer({ editing: r })}>
            {t('common.edit')}
          </Button>
          <Button size="small" type="link" danger className="zevu-etcd-delete" aria-label={t('common.deleteRow', { name: p.name(r) })} onClick={(e) => removeOne(p.name(r), e.currentTarget)}>
            {t('common.delete')}
          </Button>
        </span>
      ),
    },
  ];

  return (
    <div data-screen={p.screen}>
      <div className="zevu-etcd-toolbar">
        <Input.Search
          allowClear
          className="zevu-etcd-search"
          placeholder={t('common.search')}
          aria-label={t('common.search')}
          value={list.search}
          onChange={(e) => list.setSearch(e.target.value)}
        />
        <div className="zevu-etcd-toolbar-end">
          {selected.length > 0 ? <span className="zevu-etcd-selected">{t('common.selected', { count: selected.length })}</span> : null}
          <Button danger icon={<DeleteOutlined />} disabled={selected.length === 0} onClick={(e) => removeSelected(e.currentTarget)} className="zevu-etcd-delete-selected">
            {t('common.deleteSelected')}
          </Button>
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setDrawer({ editing: null })} className="zevu-etcd-add">
            {p.addLabel}
          </Button>
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<T>
        aria-label={p.label}
        className="zevu-etcd-table"
        size="small"
        rowKey={p.name}
        loading={q.isFetching}
        dataSource={rows}
        pagination={false}
        locale={{ emptyText: q.isPending ? <span /> : t('common.noData') }}
        onChange={p.onTableChange}
        rowSelection={{
          selectedRowKeys: selected,
          columnTitle: (
            <Checkbox
              checked={pageNames.length > 0 && pageNames.every((n) => selected.includes(n))}
              indeterminate={pageNames.some((n) => selected.includes(n)) && !pageNames.every((n) => selected.includes(n))}
              disabled={pageNames.length === 0}
              onChange={(e) => setSelected(e.target.checked ? [...selected, ...pageNames.filter((n) => !selected.includes(n))] : selected.filter((n) => !pageNames.includes(n)))}
            >
              <span className="zevu-sr-only">{t('common.selectAll')}</span>
            </Checkbox>
          ),
          renderCell: (checked, r) => (
            <Checkbox checked={checked} onChange={(e) => toggle(p.name(r), e.target.checked)} className="zevu-etcd-select">
              <span className="zevu-sr-only">{t('common.select', { name: p.name(r) })}</span>
            </Checkbox>
          ),
        }}
        columns={columns}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      {p.drawer({ open: drawer !== null, editing: drawer?.editing ?? null, onClose: () => setDrawer(null), onSaved: refresh })}
    </div>
  );
}
