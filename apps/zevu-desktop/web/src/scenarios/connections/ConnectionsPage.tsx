// "/ui/scenarios/connections": the user's database connections as tiles,
// three to a row, with a search, "Добавить соединение", each tile's menu
// ("Изменить", "Удалить" after a question) and a pager of 15, 30 or 45 (page
// and size kept in the address).
import { DatabaseOutlined, MoreOutlined } from '@ant-design/icons';
import { Button, Card, Dropdown, Empty, Input, Pagination } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { confirmDialog } from '../../shared/confirm';
import { PageTitle } from '../../shared/PageTitle';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useChangeAddress } from '../../shared/addressNow';
import { ReadState } from '../../shared/listParts';
import { scenariosTexts } from '../texts';
import { useConnectionCalls, useConnectionList, type Connection } from './api';
import { ConnectionDrawer } from './ConnectionDrawer';
import { connectionsTexts } from './texts';
import './connections.css';

export const PAGE_SIZES = [15, 30, 45] as const;
export const SEARCH_DELAY = 400;

const positive = (v: string | null, fallback: number) => {
  const n = Number(v);
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

function Tile({ connection, onEdit, onDelete }: { connection: Connection; onEdit: (from: HTMLElement | null) => void; onDelete: (from: HTMLElement | null) => void }) {
  const t = useTexts(connectionsTexts);
  const button = useRef<HTMLButtonElement>(null);
  return (
    <Card size="small" className="zevu-connection-tile" data-connection={connection.id}>
      <div className="zevu-connection-tile-body">
        <DatabaseOutlined aria-hidden className="zevu-connection-icon" />
        <div className="zevu-connection-text">
          <div className="zevu-connection-name" title={connection.name}>
            {connection.name}
          </div>
          <div className="zevu-connection-url" title={connection.properties?.url}>
            {connection.properties?.url}
          </div>
        </div>
        <Dropdown
          trigger={['click']}
          autoFocus
          menu={{
            items: [
              { key: 'edit', label: t('edit'), onClick: () => onEdit(button.current) },
              { key: 'delete', label: t('delete'), danger: true, onClick: () => onDelete(button.current) },
            ],
          }}
        >
          <Button ref={button} type="text" size="small" icon={<MoreOutlined />} aria-label={t('actions', { name: connection.name })} />
        </Dropdown>
      </div>
    </Card>
  );
}

export default function ConnectionsPage() {
  const t = useTexts(connectionsTexts);
  const ts = useTexts(scenariosTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const page = positive(params.get('page'), 1);
  const perPage = PAGE_SIZES.find((s) => s === positive(params.get('perPage'), 15)) ?? 15;
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed.trim()), SEARCH_DELAY);
    return () => clearTimeout(timer);
  }, [typed]);
  const list = useConnectionList(search, page, perPage);
  const calls = useConnectionCalls();
  const fail = useFailure();
  const [drawer, setDrawerState] = useState<{ connection: Connection | null; from: HTMLElement | null; key: number }>({ connection: null, from: null, key: 0 });
  const [open, setOpen] = useState(false);
  const setDrawer = (d: { connection: Connection | null; from: HTMLElement | null; key: number }) => {
    setDrawerState(d);
    setOpen(true);
  };

  const go = (p: number, size: number) =>
    changeAddress((next) => {
      next.set('page', String(p));
      next.set('perPage', String(size));
    });
  // A new search starts from the first page.
  const searched = useRef(search);
  useEffect(() => {
    if (searched.current === search) return;
    searched.current = search;
    changeAddress((next) => {
      if (positive(next.get('page'), 1) === 1) return null;
      next.set('page', '1');
      next.set('perPage', String(PAGE_SIZES.find((s) => s === positive(next.get('perPage'), 15)) ?? 15));
    });
  }, [search]); // eslint-disable-line react-hooks/exhaustive-deps

  const remove = (c: Connection, from: HTMLElement | null) =>
    confirmDialog({
      message: t('deleteQuestion', { name: c.name }),
      returnFocus: from,
      returnFallback: () => document.querySelector<HTMLElement>('.zevu-connections-add'),
      onConfirm: async () => {
        try {
          await calls.remove(c.id!);
          showSuccess(t('deleted'));
        } catch (e) {
          fail(e);
        }
      },
    });

  const items = list.data?.items ?? [];
  const pageCount = list.data?.pageCount ?? 0;
  return (
    <div className="zevu-screen zevu-connections" data-screen="database-connections">
      <PageTitle>
        <h2 className="zevu-page-title">{ts('title')}</h2>
      </PageTitle>
      <div className="zevu-connections-toolbar">
        <Input.Search className="zevu-connections-search" allowClear aria-label={t('search')} placeholder={t('search')} value={typed} onChange={(e) => setTyped(e.target.value)} />
        <Button type="primary" className="zevu-connections-add" onClick={(e) => setDrawer({ connection: null, from: e.currentTarget, key: Date.now() })}>
          {t('add')}
        </Button>
      </div>
      <ReadState pending={list.isPending} error={list.error} onRetry={() => void list.refetch()}>
        {items.length === 0 ? (
          <Empty className="zevu-connections-empty" description={t('empty')} />
        ) : (
          <ul className="zevu-connections-grid" aria-label={t('list')} aria-busy={list.isFetching}>
            {items.map((c) => (
              <li key={c.id}>
                <Tile
                  connection={c}
                  onEdit={(from) => setDrawer({ connection: c, from, key: Date.now() })}
                  onDelete={(from) => remove(c, from)}
                />
              </li>
            ))}
          </ul>
        )}
        {pageCount > 0 ? (
          <nav aria-label={t('pages')}>
            <Pagination
              className="zevu-connections-pager"
              current={page}
              pageSize={perPage}
              total={pageCount * perPage}
              showSizeChanger
              pageSizeOptions={PAGE_SIZES.map(String)}
              onChange={(p, size) => go(size !== perPage ? 1 : p, size)}
            />
          </nav>
        ) : null}
      </ReadState>
      <ConnectionDrawer
        key={drawer.key}
        open={open}
        connection={drawer.connection}
        returnFocus={drawer.from}
        onClose={() => setOpen(false)}
      />
    </div>
  );
}
