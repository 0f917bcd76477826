// The collections sidebar: search, sort, the type filter (kept in the
// address), "Показать внутренние", and the tree of collections, folders,
// requests and saved responses as one virtual list, with context menus and
// dragging of folders and requests.
import {
  DownOutlined, FolderOutlined, ImportOutlined, MenuFoldOutlined, MoreOutlined, PlusOutlined, RightOutlined, ShareAltOutlined, SortAscendingOutlined,
  SortDescendingOutlined, StarFilled,
} from '@ant-design/icons';
import { DndContext, PointerSensor, useDraggable, useDroppable, useSensor, useSensors, DragOverlay, type CollisionDetection, type DragEndEvent, type DragStartEvent } from '@dnd-kit/core';
import { useQueries, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Dropdown, Empty, Input, Select, Skeleton, Switch, Tooltip, type MenuProps } from 'antd';
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { isFlagOn } from '../shared/flags';
import { useChangeAddress } from '../shared/addressNow';
import { LoadFailed } from '../shared/LoadFailed';
import { errorMessage } from '../shared/toast';
import { useRoles } from '../shared/auth';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { exportTypeOf, folderQuery, refreshTree, responsesQuery, useCollections, useTreeCalls, type CollectionRecord, type CollectionType } from './api';
import { dialogs } from './dialogs';
import { apiClientKeys } from './keys';
import { methodBadge, PROTOCOL_ORDER, protocolOf, PROTOCOLS, type Protocol, type TreeItem } from './model';
import { page, usePage } from './state';
import { apiClientTexts } from './texts';
import { bestTarget, canDrop, collectionKey, flattenTree, folderKey, requestKey, type DropTarget, type Row } from './tree';
import { openEntity } from './workspace';

const TYPES: CollectionType[] = ['PERSONAL', 'COMMON', 'MANAGED'];
const ROW_HEIGHT = 30;

function isType(v: string | null): v is CollectionType {
  return v !== null && TYPES.some((t) => t === v);
}

/** The protocol's badge: the method for HTTP (coloured per method). */
export function Badge({ protocol, method }: { protocol: Protocol; method?: string }) {
  if (protocol === 'HTTP') {
    const m = methodBadge(method);
    return <span className={`zevu-method-badge zevu-method-${(method ?? 'GET').toLowerCase()}`}>{m}</span>;
  }
  return <span className={`zevu-proto-badge zevu-proto-${protocol.toLowerCase()}`}>{PROTOCOLS[protocol].badge}</span>;
}

// ---- dragging --------------------------------------------------------------------

interface DragData {
  kind: 'FOLDER' | 'REQUEST';
  id: number;
  collectionId: number;
  parentFolderId: number | null;
  name: string;
  protocol: Protocol;
  method?: string;
}

interface DropData {
  kind: DropTarget['kind'];
  collectionId: number;
  folderId: number | null;
}

/** Chooses the target by score under the pointer (see tree.ts). */
const scoreCollision: CollisionDetection = ({ droppableContainers, droppableRects, pointerCoordinates }) => {
  if (!pointerCoordinates) return [];
  const targets: (DropTarget & { id: string | number })[] = [];
  for (const c of droppableContainers) {
    const rect = droppableRects.get(c.id);
    const d = c.data.current as DropData | undefined;
    if (!rect || !d) continue;
    targets.push({ id: c.id, kind: d.kind, left: rect.left, top: rect.top, height: rect.height, collectionId: d.collectionId, folderId: d.folderId });
  }
  const best = bestTarget(targets, pointerCoordinates.x, pointerCoordinates.y);
  return best ? [{ id: (best as DropTarget & { id: string | number }).id }] : [];
};

// ---- the sidebar ------------------------------------------------------------------

export function Sidebar({ onCollapse }: { onCollapse: () => void }) {
  const t = useTexts(apiClientTexts);
  const { can } = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const calls = useTreeCalls();
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const typeParam = params.get('type');
  const type = isType(typeParam) ? typeParam : null;
  const [search, setSearch] = useState('');
  const deferred = useDeferredValue(search);
  const [asc, setAsc] = useState(true);
  const showInternal = usePage((s) => s.showInternal);
  const expanded = usePage((s) => s.expanded);
  const selection = usePage((s) => s.selection);
  const collections = useCollections(type);

  const shown = useMemo(() => {
    const q = deferred.trim().toLowerCase();
    const list = (collections.data ?? []).filter((c) => !q || c.name.toLowerCase().includes(q));
    return list.sort((a, b) => (asc ? 1 : -1) * a.name.localeCompare(b.name));
  }, [collections.data, deferred, asc]);

  // The selected item is shown: its collection, its folder and (for a saved response)
  // its request are opened once when the selection moves to it (a reload, a new tab).
  const revealKey = selection ? `${selection.type}:${selection.id}` : '';
  useEffect(() => {
    const s = page.get().selection;
    if (!s || s.collectionId === null || s.type === 'COLLECTION') return;
    const want = [collectionKey(s.collectionId)];
    if (s.parentFolderId !== null) want.push(folderKey(s.collectionId, s.parentFolderId));
    if (s.type === 'RESPONSE' && s.parentRequestId !== null) want.push(requestKey(s.parentRequestId));
    for (const k of want) if (!page.get().expanded.has(k)) page.toggle(k, true);
  }, [revealKey]);

  // Folders read when opened; saved responses while a request is opened or selected.
  const openFolders = useMemo(() => [...expanded].filter((k) => k.startsWith('f:')).map((k) => k.split(':').map(Number)).map(([, c, f]) => ({ c, f })), [expanded]);
  const folderResults = useQueries({ queries: openFolders.map(({ c, f }) => folderQuery(c, f, showInternal)) });
  const openRequests = useMemo(() => {
    const ids = new Set([...expanded].filter((k) => k.startsWith('r:')).map((k) => Number(k.slice(2))));
    if (selection?.type === 'REQUEST' && selection.id > 0) ids.add(selection.id);
    return [...ids];
  }, [expanded, selection]);
  const responseResults = useQueries({ queries: openRequests.map((id) => ({ ...responsesQuery(id), enabled: true })) });

  const rows = useMemo(() => {
    const folders = new Map<string, TreeItem[] | Error | undefined>();
    openFolders.forEach(({ c, f }, i) => {
      const r = folderResults[i];
      folders.set(`${c}:${f}`, r?.error ? new Error(errorMessage(r.error) || t('loadFailed')) : r?.data);
    });
    const responses = new Map<number, { id: number; name: string; protocol: string }[] | undefined>();
    openRequests.forEach((id, i) => responses.set(id, responseResults[i]?.data));
    return flattenTree(shown, { expanded, showInternal, folders: (c, f) => folders.get(`${c}:${f}`), responses: (id) => responses.get(id) });
  }, [shown, expanded, showInternal, openFolders, folderResults, openRequests, responseResults, t]);

  const scroller = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: (i) => (rows[i]?.type === 'into' ? 4 : ROW_HEIGHT), getItemKey: (i) => rows[i]?.key ?? i, overscan: 12 });

  // The parents of each folder, for the drop rule "not into its own folder".
  const parents = useMemo(() => {
    const m = new Map<string, number | null>();
    for (const r of rows) if (r.type === 'folder') m.set(`${r.collectionId}:${r.item.id}`, r.parentFolderId);
    return m;
  }, [rows]);
  const ancestors = (collectionId: number) => (folderId: number) => {
    const out: number[] = [];
    let at: number | null | undefined = parents.get(`${collectionId}:${folderId}`);
    while (at != null && out.length < 256) {
      out.push(at);
      at = parents.get(`${collectionId}:${at}`);
    }
    return out;
  };

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const [dragging, setDragging] = useState<DragData | null>(null);
  const onDragStart = (e: DragStartEvent) => setDragging((e.active.data.current as DragData | undefined) ?? null);
  const onDragEnd = async (e: DragEndEvent) => {
    setDragging(null);
    const item = e.active.data.current as DragData | undefined;
    const dest = e.over?.data.current as DropData | undefined;
    if (!item || !dest) return;
    const to = { collectionId: dest.collectionId, folderId: dest.folderId };
    if (!canDrop(item, to, ancestors(item.collectionId))) return;
    // At once in the cached lists: out of the source, onto the end of the destination; back on failure.
    const srcKey = item.parentFolderId === null ? null : apiClientKeys.folder(item.collectionId, item.parentFolderId, showInternal);
    const dstKey = to.folderId === null ? null : apiClientKeys.folder(to.collectionId, to.folderId, showInternal);
    const listKey = apiClientKeys.collectionList(type);
    const saved = { src: srcKey && qc.getQueryData(srcKey), dst: dstKey && qc.getQueryData(dstKey), list: qc.getQueryData(listKey) };
    const moved: TreeItem = { kind: item.kind, id: item.id, name: item.name, protocol: item.protocol, method: item.method, internal: false };
    const drop = (l: TreeItem[]) => l.filter((i) => !(i.kind === item.kind && i.id === item.id));
    qc.setQueryData<CollectionRecord[]>(listKey, (old) =>
      old?.map((c) => {
        let content = c.content;
        if (item.parentFolderId === null && c.id === item.collectionId) content = drop(content);
        if (to.folderId === null && c.id === to.collectionId) content = [...content, moved];
        return content === c.content ? c : { ...c, content };
      }),
    );
    if (srcKey) qc.setQueryData<TreeItem[]>(srcKey, (old) => old && drop(old));
    if (dstKey) qc.setQueryData<TreeItem[]>(dstKey, (old) => old && [...old, moved]);
    try {
      if (item.kind === 'FOLDER') await calls.moveFolder(item.id, to);
      else await calls.moveRequest(item.id, to);
    } catch (err) {
      if (srcKey) qc.setQueryData(srcKey, saved.src);
      if (dstKey) qc.setQueryData(dstKey, saved.dst);
      qc.setQueryData(listKey, saved.list);
      fail(err);
    } finally {
      refreshTree(qc, [
        { collectionId: item.collectionId, folderId: item.parentFolderId },
        { collectionId: to.collectionId, folderId: to.folderId },
      ]);
    }
  };

  const emptyText = type ? t(`empty.${type}`) : t('empty.all');

  return (
    <aside className="zevu-collections" aria-label={t('sidebar.label')} data-guide-id="rest-collections-tree">
      <div className="zevu-collections-tools">
        <Input.Search allowClear aria-label={t('sidebar.search')} placeholder={t('sidebar.search')} value={search} onChange={(e) => setSearch(e.target.value)} data-guide-id="rest-search" />
        <div className="zevu-collections-toolbar">
          <Tooltip title={asc ? t('sidebar.sortDesc') : t('sidebar.sortAsc')}>
            <Button aria-label={asc ? t('sidebar.sortDesc') : t('sidebar.sortAsc')} icon={asc ? <SortAscendingOutlined /> : <SortDescendingOutlined />} onClick={() => setAsc(!asc)} />
          </Tooltip>
          <Select
            aria-label={t('sidebar.typeFilter')}
            placeholder={t('sidebar.typeFilter')}
            allowClear
            className="zevu-collections-type"
            popupClassName="zevu-select-collection-type"
            value={type ?? undefined}
            options={TYPES.map((v) => ({ value: v, label: t(`types.${v}`) }))}
            onChange={(v?: CollectionType) =>
              changeAddress(
                (next) => {
                  if (v) next.set('type', v);
                  else next.delete('type');
                },
                { replace: true },
              )
            }
          />
          <span className="zevu-collections-actions">
            {can('canUpdateRestCollection') && (
              <Tooltip title={t('sidebar.addCollection')}>
                <Button aria-label={t('sidebar.addCollection')} icon={<PlusOutlined />} onClick={(e) => dialogs.open({ kind: 'addCollection' }, e.currentTarget)} data-guide-id="rest-add-collection" />
              </Tooltip>
            )}
            {can('canImportRestCollection') && (
              <Tooltip title={t('sidebar.importCollection')}>
                <Button aria-label={t('sidebar.importCollection')} icon={<ImportOutlined />} onClick={(e) => dialogs.open({ kind: 'import' }, e.currentTarget)} />
              </Tooltip>
            )}
            <Tooltip title={t('sidebar.collapse')}>
              <Button aria-label={t('sidebar.collapse')} icon={<MenuFoldOutlined />} onClick={onCollapse} />
            </Tooltip>
          </span>
        </div>
        <label className="zevu-collections-internal">
          <Switch size="small" checked={showInternal} onChange={(v) => page.setShowInternal(v)} aria-label={t('sidebar.showInternal')} />
          <span aria-hidden>{t('sidebar.showInternal')}</span>
        </label>
      </div>
      {collections.isPending ? (
        <Skeleton active className="zevu-collections-loading" />
      ) : collections.isError ? (
        <LoadFailed className="zevu-collections-error" error={collections.error} onRetry={() => void collections.refetch()} />
      ) : !shown.length ? (
        <Empty className="zevu-collections-empty" description={emptyText} />
      ) : (
        <DndContext sensors={sensors} collisionDetection={scoreCollision} onDragStart={onDragStart} onDragEnd={(e) => void onDragEnd(e)} onDragCancel={() => setDragging(null)}>
          <div ref={scroller} className="zevu-tree" role="tree" aria-label={t('sidebar.tree')} data-rows={rows.length}>
            <div style={{ height: v.getTotalSize(), position: 'relative' }}>
              {v.getVirtualItems().map((vi) => (
                // A note may wrap in a narrow sidebar: each slot is measured, at least a row high.
                <div
                  key={rows[vi.index].key}
                  ref={v.measureElement}
                  data-index={vi.index}
                  className="zevu-tree-slot"
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, minHeight: rows[vi.index].type === 'into' ? 4 : ROW_HEIGHT, transform: `translateY(${vi.start}px)` }}
                >
                  <TreeRow row={rows[vi.index]} />
                </div>
              ))}
            </div>
          </div>
          <DragOverlay dropAnimation={null}>
            {dragging ? (
              <div className="zevu-drag-label">
                {dragging.kind === 'FOLDER' ? <FolderOutlined /> : <Badge protocol={dragging.protocol} method={dragging.method} />} {dragging.name}
              </div>
            ) : null}
          </DragOverlay>
        </DndContext>
      )}
    </aside>
  );
}

// ---- one row ---------------------------------------------------------------------

function Expander({ open, name, onToggle }: { open: boolean; name: string; onToggle: () => void }) {
  const t = useTexts(apiClientTexts);
  return (
    <button
      type="button"
      className="zevu-tree-expander"
      aria-label={open ? t('sidebar.collapseRow', { name }) : t('sidebar.expandRow', { name })}
      aria-expanded={open}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {open ? <DownOutlined /> : <RightOutlined />}
    </button>
  );
}

function RowMenu({ name, items, onClick }: { name: string; items: MenuProps['items']; onClick: MenuProps['onClick'] }) {
  const t = useTexts(apiClientTexts);
  if (!items?.length) return null;
  return (
    <Dropdown menu={{ items, onClick }} trigger={['click']}>
      <Button type="text" size="small" className="zevu-tree-more" aria-label={t('sidebar.menu', { name })} icon={<MoreOutlined />} onClick={(e) => e.stopPropagation()} />
    </Dropdown>
  );
}

function protocolMenu(prefix: string, t: ReturnType<typeof useTexts<typeof apiClientTexts.ru>>) {
  return PROTOCOL_ORDER.map((p) => ({ key: `${prefix}${p}`, label: t(`createRequest.${p}`) }));
}

function TreeRow({ row }: { row: Row }) {
  switch (row.type) {
    case 'collection':
      return <CollectionRow row={row} />;
    case 'folder':
    case 'request':
      return <ItemRow row={row} />;
    case 'response':
      return <ResponseRow row={row} />;
    case 'into':
      return <IntoZone row={row} />;
    case 'empty':
      return <EmptyRow row={row} />;
    case 'loading':
      return (
        <div className="zevu-tree-row zevu-tree-note" style={{ paddingLeft: 8 + row.depth * 16 }} role="treeitem" aria-level={row.depth + 1} aria-busy aria-selected={false}>
          <Skeleton.Input active size="small" />
        </div>
      );
    case 'error':
      return (
        <div className="zevu-tree-row zevu-tree-note zevu-tree-error" style={{ paddingLeft: 8 + row.depth * 16 }} role="treeitem" aria-level={row.depth + 1} aria-selected={false}>
          <span role="alert">{row.message}</span>
        </div>
      );
  }
}

function IntoZone({ row }: { row: Extract<Row, { type: 'into' }> }) {
  const { setNodeRef, isOver } = useDroppable({
    id: row.key,
    data: { kind: row.folderId === null ? 'collectionInto' : 'folderInto', collectionId: row.collectionId, folderId: row.folderId } satisfies DropData,
  });
  return <div ref={setNodeRef} className={isOver ? 'zevu-tree-into zevu-tree-over' : 'zevu-tree-into'} style={{ marginLeft: 8 + row.depth * 16 }} aria-hidden />;
}

function EmptyRow({ row }: { row: Extract<Row, { type: 'empty' }> }) {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const fail = useFailure();
  const entityType = t(`empty.${row.entity}`);
  return (
    <div className="zevu-tree-row zevu-tree-note" style={{ paddingLeft: 8 + row.depth * 16 }} role="treeitem" aria-level={row.depth + 1} aria-selected={false}>
      {t('empty.entityBefore', { entityType })}{' '}
      <Dropdown
        trigger={['click']}
        menu={{
          items: protocolMenu('', t),
          onClick: ({ key }) => void addDefault(calls, row.collectionId, row.folderId, protocolOf(key)).catch(fail),
        }}
      >
        <Button type="link" size="small" className="zevu-tree-add-link">{t('empty.addRequest')}</Button>
      </Dropdown>
      {t('empty.entityAfter')}
    </div>
  );
}

async function addDefault(calls: ReturnType<typeof useTreeCalls>, collectionId: number, parentId: number | null, protocol: Protocol) {
  const { defaultRequestOf } = await import('./panels');
  await calls.addRequest(collectionId, parentId, defaultRequestOf(protocol));
  page.toggle(parentId === null ? collectionKey(collectionId) : folderKey(collectionId, parentId), true);
}

function CollectionRow({ row }: { row: Extract<Row, { type: 'collection' }> }) {
  const t = useTexts(apiClientTexts);
  const { can } = useRoles();
  const calls = useTreeCalls();
  const fail = useFailure();
  const c = row.collection;
  const selected = usePage((s) => s.selection?.type === 'COLLECTION' && s.selection.id === c.id);
  const { setNodeRef } = useDroppable({ id: row.key, data: { kind: 'collectionRow', collectionId: c.id, folderId: null } satisfies DropData });
  const sharing = isFlagOn('rest.shareCollections');
  const record = useCollections(null).data?.find((x) => x.id === c.id);
  const others = (record?.users ?? []).filter((u) => u.id !== record?.author?.id);
  const items: MenuProps['items'] = [
    { key: 'favorite', label: c.favorite ? t('menu.removeFavorite') : t('menu.addFavorite') },
    ...(can('canAddRestFolder') ? [{ key: 'addFolder', label: t('menu.addFolder') }] : []),
    ...(can('canAddRestRequest') ? [{ key: 'addRequest', label: t('menu.addRequest'), children: protocolMenu('add:', t) }] : []),
    ...(can('canUpdateRestCollection') ? [{ key: 'edit', label: t('menu.editCollection') }] : []),
    ...(sharing && can('canShareRestCollection') && !c.shared
      ? others.length
        ? [{ key: 'share:manage', label: t('share.manage') }]
        : [{ key: 'share', label: t('share.share'), children: [{ key: 'share:copy', label: t('share.copy') }, { key: 'share:edit', label: t('share.edit') }] }]
      : []),
    ...(can('canExportRestCollection')
      ? [{ key: 'export', label: t('menu.exportCollection'), children: (['POSTMAN', 'OPENAPI', 'ZEVU'] as const).map((x) => ({ key: `export:${x}`, label: x })) }]
      : []),
    ...(can('canDeleteRestCollection') ? [{ key: 'delete', label: t('menu.deleteCollection'), danger: true }] : []),
  ];
  const onMenu: MenuProps['onClick'] = ({ key, domEvent }) => {
    domEvent.stopPropagation();
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (key === 'favorite') void calls.favorite(c, !c.favorite).catch(fail);
    else if (key === 'addFolder') void calls.createFolder(c.id, null).then(() => page.toggle(row.key, true)).catch(fail);
    else if (key.startsWith('add:')) void addDefault(calls, c.id, null, protocolOf(key.slice(4))).catch(fail);
    else if (key === 'edit') dialogs.open({ kind: 'editCollection', id: c.id, name: c.name, description: c.description ?? '' }, opener);
    else if (key.startsWith('share:')) {
      const mode = key === 'share:copy' ? 'copy' : key === 'share:edit' ? 'edit' : 'manage';
      dialogs.open({ kind: 'share', id: c.id, name: c.name, mode, authorId: record?.author?.id ?? null, users: others }, opener);
    } else if (key.startsWith('export:')) void calls.exportCollection(c, exportTypeOf(key.slice(7))).catch(fail);
    else if (key === 'delete') dialogs.open({ kind: 'deleteCollection', id: c.id, name: c.name, empty: c.empty }, opener);
  };
  return (
    <div
      ref={setNodeRef}
      role="treeitem"
      aria-level={1}
      aria-expanded={row.expanded}
      aria-selected={selected}
      tabIndex={0}
      className={selected ? 'zevu-tree-row zevu-tree-selected' : 'zevu-tree-row'}
      data-kind="collection"
      data-name={c.name}
      onClick={() => {
        openEntity({ kind: 'collection', id: c.id, title: c.name, collectionId: c.id });
        page.toggle(row.key, true);
      }}
      onDoubleClick={() => openEntity({ kind: 'collection', id: c.id, title: c.name, collectionId: c.id }, true)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter') openEntity({ kind: 'collection', id: c.id, title: c.name, collectionId: c.id });
        if (e.key === 'ArrowRight') page.toggle(row.key, true);
        if (e.key === 'ArrowLeft') page.toggle(row.key, false);
      }}
    >
      <Expander open={row.expanded} name={c.name} onToggle={() => page.toggle(row.key)} />
      {c.favorite && <StarFilled className="zevu-tree-star" aria-label={t('sidebar.favorite')} />}
      <span className="zevu-tree-name">{c.name}</span>
      {c.shared && <ShareAltOutlined aria-label={t('sidebar.shared')} />}
      <RowMenu name={c.name} items={items} onClick={onMenu} />
    </div>
  );
}

function ItemRow({ row }: { row: Extract<Row, { type: 'folder' | 'request' }> }) {
  const t = useTexts(apiClientTexts);
  const { can } = useRoles();
  const calls = useTreeCalls();
  const fail = useFailure();
  const item = row.item;
  const isFolder = row.type === 'folder';
  const selected = usePage((s) => s.selection?.type === (isFolder ? 'FOLDER' : 'REQUEST') && s.selection.id === item.id);
  const dragData: DragData = { kind: item.kind, id: item.id, collectionId: row.collectionId, parentFolderId: row.parentFolderId, name: item.name, protocol: item.protocol, method: item.method };
  const drag = useDraggable({ id: `drag:${row.key}`, data: dragData });
  const drop = useDroppable({
    id: row.key,
    data: { kind: isFolder ? 'folderRow' : 'requestRow', collectionId: row.collectionId, folderId: isFolder ? item.id : row.parentFolderId } satisfies DropData,
  });
  const keepsResponses = !isFolder && PROTOCOLS[item.protocol].savedResponses;
  const open = (pinned = false) => {
    if (isFolder) openEntity({ kind: 'folder', id: item.id, title: item.name, collectionId: row.collectionId, parentFolderId: row.parentFolderId }, pinned);
    else openEntity({ kind: 'request', id: item.id, title: item.name, collectionId: row.collectionId, parentFolderId: row.parentFolderId, protocol: item.protocol, method: item.method }, pinned);
  };
  const items: MenuProps['items'] = isFolder
    ? [
        ...(can('canAddRestFolder') ? [{ key: 'addFolder', label: t('menu.addFolder') }] : []),
        ...(can('canAddRestRequest') ? [{ key: 'addRequest', label: t('menu.addRequest'), children: protocolMenu('add:', t) }] : []),
        ...(can('canDuplicateRestFolder') ? [{ key: 'copy', label: t('menu.copyFolder') }] : []),
        ...(can('canUpdateRestFolder') ? [{ key: 'edit', label: t('menu.editFolder') }] : []),
        ...(can('canDeleteRestFolder') ? [{ key: 'delete', label: t('menu.deleteFolder'), danger: true }] : []),
      ]
    : [
        ...(can('canUpdateRestRequest') ? [{ key: 'edit', label: t('menu.editRequest') }] : []),
        ...(can('canDuplicateRestRequest') ? [{ key: 'copy', label: t('menu.copyRequest') }] : []),
        ...(can('canDeleteRestRequest') ? [{ key: 'delete', label: t('menu.deleteRequest'), danger: true }] : []),
      ];
  const onMenu: MenuProps['onClick'] = ({ key, domEvent }) => {
    domEvent.stopPropagation();
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const where = { collectionId: row.collectionId, parentId: row.parentFolderId };
    if (isFolder) {
      if (key === 'addFolder') void calls.createFolder(row.collectionId, item.id).then(() => page.toggle(row.key, true)).catch(fail);
      else if (key.startsWith('add:')) void addDefault(calls, row.collectionId, item.id, protocolOf(key.slice(4))).catch(fail);
      else if (key === 'copy') void calls.duplicateFolder(row.collectionId, item.id, row.parentFolderId).catch(fail);
      else if (key === 'edit') dialogs.open({ kind: 'renameFolder', id: item.id, name: item.name, ...where }, opener);
      else if (key === 'delete') dialogs.open({ kind: 'deleteFolder', id: item.id, name: item.name, ...where }, opener);
    } else {
      if (key === 'edit') dialogs.open({ kind: 'renameRequest', id: item.id, name: item.name, protocol: item.protocol, ...where }, opener);
      else if (key === 'copy') void calls.copyRequest(item.id, row.collectionId, row.parentFolderId).catch(fail);
      else if (key === 'delete') dialogs.open({ kind: 'deleteRequest', id: item.id, name: item.name, ...where }, opener);
    }
  };
  return (
    <div
      ref={(el) => {
        drag.setNodeRef(el);
        drop.setNodeRef(el);
      }}
      {...drag.listeners}
      role="treeitem"
      aria-level={row.depth + 1}
      aria-expanded={isFolder || keepsResponses ? row.expanded : undefined}
      aria-selected={selected}
      aria-roledescription={undefined}
      tabIndex={0}
      className={`zevu-tree-row${selected ? ' zevu-tree-selected' : ''}${drop.isOver ? ' zevu-tree-over' : ''}${drag.isDragging ? ' zevu-tree-dragging' : ''}`}
      style={{ paddingLeft: 8 + row.depth * 16 }}
      data-kind={row.type}
      data-name={item.name}
      onClick={() => {
        open();
        if (isFolder) page.toggle(row.key, true);
      }}
      onDoubleClick={() => open(true)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter') open();
        if (e.key === 'ArrowRight') page.toggle(row.key, true);
        if (e.key === 'ArrowLeft') page.toggle(row.key, false);
      }}
    >
      {isFolder || keepsResponses ? <Expander open={row.expanded} name={item.name} onToggle={() => page.toggle(row.key)} /> : <span className="zevu-tree-expander-space" />}
      {isFolder ? <FolderOutlined aria-hidden /> : <Badge protocol={item.protocol} method={item.method} />}
      <span className="zevu-tree-name">{item.name}</span>
      {item.internal && (
        <Tooltip title={t('sidebar.internalHint')}>
          <span className="zevu-tree-internal">{t('sidebar.internal')}</span>
        </Tooltip>
      )}
      <RowMenu name={item.name} items={items} onClick={onMenu} />
    </div>
  );
}

function ResponseRow({ row }: { row: Extract<Row, { type: 'response' }> }) {
  const t = useTexts(apiClientTexts);
  const { can } = useRoles();
  const selected = usePage((s) => s.selection?.type === 'RESPONSE' && s.selection.id === row.id);
  const protocol = protocolOf(row.protocol);
  const open = (pinned = false) =>
    openEntity({ kind: 'response', id: row.id, title: row.name, collectionId: row.collectionId, parentRequestId: row.requestId, protocol }, pinned);
  const items: MenuProps['items'] = [
    ...(can('canRenameResponse') ? [{ key: 'edit', label: t('menu.editResponse') }] : []),
    ...(can('canDeleteResponse') ? [{ key: 'delete', label: t('menu.deleteResponse'), danger: true }] : []),
  ];
  const onMenu: MenuProps['onClick'] = ({ key, domEvent }) => {
    domEvent.stopPropagation();
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (key === 'edit') dialogs.open({ kind: 'renameResponse', id: row.id, name: row.name, protocol, requestId: row.requestId }, opener);
    else dialogs.open({ kind: 'deleteResponse', id: row.id, name: row.name, requestId: row.requestId }, opener);
  };
  return (
    <div
      role="treeitem"
      aria-level={row.depth + 1}
      aria-selected={selected}
      tabIndex={0}
      className={selected ? 'zevu-tree-row zevu-tree-selected' : 'zevu-tree-row'}
      style={{ paddingLeft: 24 + row.depth * 16 }}
      data-kind="response"
      data-name={row.name}
      onClick={() => open()}
      onDoubleClick={() => open(true)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && e.key === 'Enter') open();
      }}
    >
      <span className="zevu-tree-name">{row.name}</span>
      <RowMenu name={row.name} items={items} onClick={onMenu} />
    </div>
  );
}

