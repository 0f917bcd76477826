// The side panel: search, "Только избранные", add group, import, and the
// tree of "Все" and the groups as one virtual list, with the scenario items'
// start/stop button and menu, the groups' menu, and scenarios dragged
// between groups (moved at once in the cached lists, put back on failure).
import {
  ApartmentOutlined, DownOutlined, FolderAddOutlined, ImportOutlined, MenuFoldOutlined, MoreOutlined, PlayCircleOutlined, RightOutlined, StopOutlined,
  StarFilled, StarOutlined,
} from '@ant-design/icons';
import { DndContext, DragOverlay, PointerSensor, pointerWithin, useDraggable, useDroppable, useSensor, useSensors, type DragEndEvent, type DragOverEvent, type DragStartEvent } from '@dnd-kit/core';
import { useQueries, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Dropdown, Input, Skeleton, Tooltip, type MenuProps } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { errorMessage, showSuccess } from '../../shared/toast';
import { confirmDialog } from '../../shared/confirm';
import { isFlagOn } from '../../shared/flags';
import { useUserSettings } from '../../shared/settings';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useChangeAddress } from '../../shared/addressNow';
import { useSubmit } from '../../shared/dialogs';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { LoadFailed } from '../../shared/LoadFailed';
import { useTabs } from '../../shared/workspaceTabs';
import { scenariosKeys } from '../keys';
import { nodeQuery, refreshScenarioLists, refusedForHoldingScenarios, useGroups, useScenarioCalls } from './api';
import { dialogs } from './dialogs';
import { listState, scenarioOf, tabs, useListState, openScenario } from './state';
import { listTexts } from './texts';
import { ALL, flattenTree, markedParts, movedList, nodeKey, resolveScenarioDndMove, shownGroups, type DragItem, type DropTarget, type Row, type Scenario } from './tree';
import { scenariosPaths } from '../paths';

const ROW_HEIGHT = 32;

type T = ReturnType<typeof useTexts<typeof listTexts.ru>>;

/** The search text into the list context and the page address, 400 ms after the last keystroke. */
function useSearch(): [string, (v: string) => void, string] {
  const [params] = useSearchParams();
  // A shared address brings its search and selected group along, once.
  const [text, setText] = useState(() => params.get('search')?.trim() || listState.get().search);
  useEffect(() => {
    const given = params.get('search')?.trim();
    const group = Number(params.get('groupId'));
    if (given) listState.setSearch(given);
    if (Number.isInteger(group) && group > 0) listState.select(group);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const search = useListState((s) => s.search);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const change = (v: string) => {
    setText(v);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => listState.setSearch(v.trim()), 400);
  };
  return [text, change, search];
}

/** The list context mirrored in the page address: search, groupId, onlyFavorites; page back to 1, perPage 15 when missing. */
function useAddressMirror(search: string, groupId: number, onlyFavorites: boolean) {
  const changeAddress = useChangeAddress();
  useEffect(() => {
    changeAddress(
      (now) => {
        const next = new URLSearchParams(now);
        const put = (k: string, v: string | null) => (v === null ? next.delete(k) : next.set(k, v));
        put('search', search || null);
        put('groupId', groupId === ALL ? null : String(groupId));
        put('onlyFavorites', onlyFavorites ? 'true' : null);
        if (next.toString() === now.toString() && next.has('perPage')) return null;
        next.set('page', '1');
        if (!next.has('perPage')) next.set('perPage', '15');
        return next;
      },
      { replace: true },
    );
  }, [search, groupId, onlyFavorites]); // eslint-disable-line react-hooks/exhaustive-deps
}

export function Sidebar({ onCollapse }: { onCollapse: () => void }) {
  const t = useTexts(listTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const calls = useScenarioCalls();
  const settings = useUserSettings();
  const onlyFavorites = settings.searchSettings.onlyFavorites === true;
  const [text, setText, search] = useSearch();
  const expanded = useListState((s) => s.expanded);
  const selectedGroupId = useListState((s) => s.selectedGroupId);
  useAddressMirror(search, selectedGroupId, onlyFavorites);
  const groups = useGroups();
  const shown = useMemo(() => shownGroups(groups.data ?? [], search), [groups.data, search]);

  // Each expanded node reads its list; "Все" every 10 s while open.
  const open = useMemo(() => [ALL, ...shown.map((g) => g.id ?? ALL)].filter((id) => expanded.has(nodeKey(id))), [shown, expanded]);
  const lists = useQueries({ queries: open.map((id) => nodeQuery(id, search, onlyFavorites)) });
  const rows = useMemo(() => {
    const got = new Map<number, readonly Scenario[] | Error | undefined>();
    open.forEach((id, i) => {
      const r = lists[i];
      got.set(id, r?.error ? new Error(errorMessage(r.error)) : r?.data);
    });
    return flattenTree({ allName: t('sidebar.all'), groups: shown, expanded, list: (id) => got.get(id) });
  }, [open, lists, shown, expanded, t]);

  const scroller = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, getItemKey: (i) => rows[i]?.key ?? i, overscan: 10 });

  // ---- dragging -----------------------------------------------------------------
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  const [dragging, setDragging] = useState<(DragItem & { scenario: Scenario }) | null>(null);
  const onDragStart = (e: DragStartEvent) => setDragging((e.active.data.current as (DragItem & { scenario: Scenario }) | undefined) ?? null);
  const onDragOver = (e: DragOverEvent) => {
    const target = e.over?.data.current as DropTarget | undefined;
    if (target?.kind === 'node') listState.toggle(nodeKey(target.groupId), true);
  };
  const onDragEnd = async (e: DragEndEvent) => {
    setDragging(null);
    const item = e.active.data.current as (DragItem & { scenario: Scenario }) | undefined;
    if (!item) return;
    const move = resolveScenarioDndMove(item, e.over?.data.current as DropTarget | undefined);
    if (!move) return;
    const to = move.kind === 'ungroup' ? ALL : move.groupId;
    const keys = [ALL, item.fromGroupId, to].filter((id, i, all) => all.indexOf(id) === i).map((id) => scenariosKeys.node(id, search, onlyFavorites));
    const saved = keys.map((k) => [k, qc.getQueryData<Scenario[]>(k)] as const);
    for (const [k, list] of saved) qc.setQueryData<Scenario[]>(k, movedList(list, k[2].groupId, item.scenario, item.fromGroupId, to));
    listState.toggle(nodeKey(to), true);
    try {
      await calls.move(item.scenario, to);
    } catch (err) {
      for (const [k, list] of saved) qc.setQueryData(k, list);
      fail(err);
    } finally {
      refreshScenarioLists(qc);
    }
  };

  const toggleFavorites = () => settings.update({ searchSettings: { ...settings.searchSettings, onlyFavorites: !onlyFavorites } });

  return (
    <aside className="zevu-scn-sidebar" aria-label={t('sidebar.label')} data-screen="scenario-sidebar">
      <div className="zevu-scn-tools">
        <Input.Search allowClear aria-label={t('sidebar.search')} placeholder={t('sidebar.search')} value={text} onChange={(e) => setText(e.target.value)} />
        <div className="zevu-scn-toolbar">
          <Tooltip title={t('sidebar.onlyFavorites')}>
            <Button aria-label={t('sidebar.onlyFavorites')} aria-pressed={onlyFavorites} className="zevu-scn-only-favorites" icon={onlyFavorites ? <StarFilled className="zevu-scn-star" /> : <StarOutlined />} onClick={toggleFavorites} />
          </Tooltip>
          <Tooltip title={t('sidebar.addGroup')}>
            <Button aria-label={t('sidebar.addGroup')} icon={<FolderAddOutlined />} onClick={(e) => dialogs.open({ kind: 'addGroup' }, e.currentTarget)} />
          </Tooltip>
          <Tooltip title={t('sidebar.import')}>
            <Button aria-label={t('sidebar.import')} data-guide-id="scenarios-import-button" icon={<ImportOutlined />} onClick={(e) => dialogs.open({ kind: 'import' }, e.currentTarget)} />
          </Tooltip>
          <span className="zevu-scn-toolbar-gap" />
          <Tooltip title={t('sidebar.collapsePanel')}>
            <Button aria-label={t('sidebar.collapsePanel')} icon={<MenuFoldOutlined />} onClick={onCollapse} />
          </Tooltip>
        </div>
      </div>
      {groups.isPending ? (
        <Skeleton active className="zevu-scn-loading" />
      ) : groups.isError ? (
        <LoadFailed className="zevu-scn-error" error={groups.error} onRetry={() => void groups.refetch()} />
      ) : (
        <DndContext sensors={sensors} collisionDetection={pointerWithin} onDragStart={onDragStart} onDragOver={onDragOver} onDragEnd={(e) => void onDragEnd(e)} onDragCancel={() => setDragging(null)}>
          <div ref={scroller} className="zevu-scn-tree" role="tree" aria-label={t('sidebar.tree')} data-rows={rows.length}>
            <div style={{ height: v.getTotalSize(), position: 'relative' }}>
              {v.getVirtualItems().map((vi) => (
                <div
                  key={rows[vi.index].key}
                  ref={v.measureElement}
                  data-index={vi.index}
                  className="zevu-scn-slot"
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, minHeight: ROW_HEIGHT, transform: `translateY(${vi.start}px)` }}
                >
                  <TreeRow row={rows[vi.index]} />
                </div>
              ))}
            </div>
          </div>
          <DragOverlay dropAnimation={null}>{dragging ? <div className="zevu-scn-drag-label">{dragging.name}</div> : null}</DragOverlay>
        </DndContext>
      )}
    </aside>
  );
}

// ---- rows --------------------------------------------------------------------------

function TreeRow({ row }: { row: Row }) {
  const t = useTexts(listTexts);
  switch (row.type) {
    case 'node':
      return <NodeRow row={row} />;
    case 'scenario':
      return <ScenarioRow row={row} />;
    case 'loading':
      return (
        <div className="zevu-scn-row zevu-scn-note" role="treeitem" aria-level={2} aria-selected={false} aria-busy>
          <Skeleton.Input active size="small" />
        </div>
      );
    case 'error':
      return (
        <div className="zevu-scn-row zevu-scn-note zevu-scn-row-error" role="treeitem" aria-level={2} aria-selected={false}>
          <span role="alert">{row.message}</span>
        </div>
      );
    case 'empty':
      return row.groupId === ALL ? (
        <div className="zevu-scn-row zevu-scn-note" role="treeitem" aria-level={2} aria-selected={false}>
          {t('sidebar.empty')}
        </div>
      ) : (
        <EmptyGroupRow groupId={row.groupId} />
      );
  }
}

function EmptyGroupRow({ groupId }: { groupId: number }) {
  const t = useTexts(listTexts);
  return (
    <div className="zevu-scn-row zevu-scn-note" role="treeitem" aria-level={2} aria-selected={false} data-empty-group={groupId}>
      <span>
        {markedParts(t('sidebar.emptyGroup')).map((p, i) =>
          'br' in p ? (
            <br key={i} />
          ) : 'link' in p ? (
            <Button key={i} type="link" size="small" className="zevu-scn-add-link" onClick={(e) => dialogs.open({ kind: 'addScenario', groupId }, e.currentTarget)}>
              {p.link}
            </Button>
          ) : (
            <span key={i}>{p.text}</span>
          ),
        )}
      </span>
    </div>
  );
}

function Expander({ open, name, onToggle }: { open: boolean; name: string; onToggle: () => void }) {
  const t = useTexts(listTexts);
  return (
    <button
      type="button"
      className="zevu-scn-expander"
      aria-label={open ? t('sidebar.collapse', { name }) : t('sidebar.expand', { name })}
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

function NodeRow({ row }: { row: Extract<Row, { type: 'node' }> }) {
  const t = useTexts(listTexts);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const selected = useListState((s) => s.selectedGroupId === row.groupId);
  const drop = useDroppable({ id: row.key, data: { kind: 'node', groupId: row.groupId } satisfies DropTarget });
  const g = row.group;
  const items: MenuProps['items'] = [
    { key: 'edit', label: t('menu.edit') },
    { key: 'delete', label: t('menu.delete'), danger: true },
  ];
  const onMenu: MenuProps['onClick'] = ({ key, domEvent }) => {
    domEvent.stopPropagation();
    if (!g || g.id === undefined) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (key === 'edit') dialogs.open({ kind: 'editGroup', group: g }, opener);
    else if (key === 'delete') deleteGroupAsking(t, calls, fail, g.id, g.name ?? '', opener);
  };
  return (
    <div
      ref={drop.setNodeRef}
      role="treeitem"
      aria-level={1}
      aria-expanded={row.expanded}
      aria-selected={selected}
      tabIndex={0}
      className={`zevu-scn-row zevu-scn-node${selected ? ' zevu-scn-selected' : ''}${drop.isOver ? ' zevu-scn-over' : ''}`}
      data-node={row.groupId}
      data-name={row.name}
      onClick={() => listState.select(row.groupId)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter') listState.select(row.groupId);
        if (e.key === 'ArrowRight') listState.toggle(row.key, true);
        if (e.key === 'ArrowLeft') listState.toggle(row.key, false);
      }}
    >
      <Expander open={row.expanded} name={row.name} onToggle={() => listState.toggle(row.key)} />
      <span className="zevu-scn-name">{row.name}</span>
      {g ? (
        <Dropdown menu={{ items, onClick: onMenu }} trigger={['click']}>
          <Button type="text" size="small" className="zevu-scn-more" aria-label={t('sidebar.groupMenu', { name: row.name })} icon={<MoreOutlined />} onClick={(e) => e.stopPropagation()} />
        </Dropdown>
      ) : null}
    </div>
  );
}

/** Asks, then deletes the group; a group that holds scenarios offers the forced delete. */
function deleteGroupAsking(t: T, calls: ReturnType<typeof useScenarioCalls>, fail: (e: unknown) => void, id: number, name: string, opener: HTMLElement | null) {
  confirmDialog({
    message: t('ask.deleteGroup', { groupName: name }),
    returnFocus: opener,
    onConfirm: async () => {
      try {
        await calls.deleteGroup(id, false);
        listState.select(ALL);
      } catch (e) {
        if (await refusedForHoldingScenarios(e)) dialogs.open({ kind: 'forceDeleteGroup', id, name }, opener);
        else fail(e);
      }
    },
  });
}

function ScenarioRow({ row }: { row: Extract<Row, { type: 'scenario' }> }) {
  const t = useTexts(listTexts);
  const s = row.scenario;
  const name = s.name ?? String(s.id);
  const calls = useScenarioCalls();
  const fail = useFailure();
  const navigate = useNavigate();
  const favorite = useFavoriteChange();
  const state = useTabs(tabs);
  const active = scenarioOf(state.tabs.find((x) => x.id === state.activeTabId)) === s.id;
  const { busy, run } = useSubmit(fail);
  const dragData = { scenarioId: s.id ?? 0, name, fromGroupId: row.groupId, scenario: s };
  const drag = useDraggable({ id: `drag:${row.key}`, data: dragData });
  const drop = useDroppable({ id: row.key, data: { kind: 'scenario', groupId: row.groupId } satisfies DropTarget });
  const running = s.status === 'RUNNING';
  const items: MenuProps['items'] = [
    ...(isFlagOn('scenario.share') ? [{ key: 'share', label: t('menu.share') }] : []),
    { key: 'schedule', label: t('menu.schedule') },
    { key: 'edit', label: t('menu.edit') },
    { key: 'history', label: t('menu.history') },
    { key: 'versions', label: t('menu.versions') },
    { key: 'copy', label: t('menu.copy') },
    { key: 'favorite', label: s.isFavorite ? t('menu.removeFavorite') : t('menu.addFavorite') },
    { key: 'delete', label: t('menu.delete'), danger: true },
  ];
  const onMenu: MenuProps['onClick'] = ({ key, domEvent }) => {
    domEvent.stopPropagation();
    if (s.id === undefined) return;
    const id = s.id;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    switch (key) {
      case 'schedule':
        dialogs.open({ kind: 'schedules', scenario: s }, opener);
        break;
      case 'edit':
        dialogs.open({ kind: 'editScenario', scenario: s }, opener);
        break;
      case 'history':
        navigate(scenariosPaths.history(id), { state: { name } });
        break;
      case 'versions':
        navigate(scenariosPaths.versions(id));
        break;
      case 'copy':
        void calls.copy(id).catch(fail);
        break;
      case 'favorite':
        favorite.mutate(
          { favorite: { type: 'SCENARIO', resourceName: name, resourcePath: String(id) }, remove: !!s.isFavorite },
          { onSuccess: () => showFavoriteDone(t, !!s.isFavorite) },
        );
        break;
      case 'delete':
        confirmDialog({ message: t('ask.deleteScenario', { name }), returnFocus: opener, onConfirm: () => calls.remove(id).catch(fail) });
        break;
      case 'share':
        dialogs.open({ kind: 'share', scenario: s }, opener);
        break;
    }
  };
  const start = () => run(() => calls.run(s));
  return (
    <div
      ref={(el) => {
        drag.setNodeRef(el);
        drop.setNodeRef(el);
      }}
      {...drag.listeners}
      role="treeitem"
      aria-level={2}
      aria-selected={active}
      tabIndex={0}
      className={`zevu-scn-row zevu-scn-item${active ? ' zevu-scn-active' : ''}${drop.isOver ? ' zevu-scn-over' : ''}${drag.isDragging ? ' zevu-scn-dragging' : ''}`}
      data-scenario={s.id}
      data-guide-id="scenarios-card"
      data-name={name}
      data-status={s.status}
      onClick={() => openScenario(s)}
      onDoubleClick={() => openScenario(s, true)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && e.key === 'Enter') openScenario(s, e.shiftKey);
      }}
    >
      <ApartmentOutlined className="zevu-scn-bullet" aria-hidden />
      <span className="zevu-scn-name">{name}</span>
      {s.isFavorite ? <StarFilled className="zevu-scn-star" aria-label={t('sidebar.favorite')} role="img" /> : null}
      <Tooltip title={running ? t('sidebar.stop', { name }) : t('sidebar.start', { name })}>
        <Button
          type="text"
          size="small"
          className="zevu-scn-run"
          data-running={running}
          loading={busy}
          aria-label={running ? t('sidebar.stop', { name }) : t('sidebar.start', { name })}
          icon={running ? <StopOutlined /> : <PlayCircleOutlined />}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            void start();
          }}
        />
      </Tooltip>
      <Dropdown menu={{ items, onClick: onMenu }} trigger={['click']}>
        <Button
          type="text"
          size="small"
          className="zevu-scn-more"
          aria-label={t('sidebar.scenarioMenu', { name })}
          icon={<MoreOutlined />}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
        />
      </Dropdown>
    </div>
  );
}

function showFavoriteDone(t: T, removed: boolean) {
  showSuccess(removed ? t('done.favoriteRemoved') : t('done.favoriteAdded'));
}
