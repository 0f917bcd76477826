// The broker sidebar: the user's ordered list of registered brokers with
// their live status and a menu of pages per broker; a broker is dragged
// to another place and the whole order is stored.
import { DownOutlined, RightOutlined } from '@ant-design/icons';
import {
  closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors, type Announcements, type DragEndEvent,
} from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { Empty, Input, Skeleton, Tooltip } from 'antd';
import { useDeferredValue, useMemo, useState, type KeyboardEvent } from 'react';
import { Link, useLocation } from 'react-router';
import type { Model } from '../api/models';
import { useAreas, visibleMenu, type FamilyArea } from '../frame/areaIndex';
import { useRoles } from '../shared/auth';
import type { FamilyMenuEntry } from '../frame/manifest';
import { showToast } from '../shared/toast';
import { textOf, useTextOf, useTexts } from '../i18n';
import { sharedTexts } from '../shared/texts';
import { useBrokersOrder, useSidebarBrokers, useStoreOrder, type SidebarEntry } from './api';
import { FamilyIcon } from './FamilyIcon';
import { filterByName, moveInOrder, orderBrokers } from './order';
import { brokersTexts } from './texts';

const DOT: Record<Model<'BrokerStatus'>, string> = { RUNNING: 'online', ERROR: 'offline', CREATED: 'initialising', STARTED: 'initialising' };

function StatusDot({ broker }: { broker: SidebarEntry }) {
  const t = useTexts(brokersTexts);
  const status = broker.status ?? 'CREATED';
  const tip = status === 'ERROR' ? `${t('brokerArea.status.ERROR')}${broker.errorMessage ?? ''}` : t(`brokerArea.status.${status}`);
  return (
    <Tooltip title={tip}>
      <span className={`zevu-status-dot zevu-status-${DOT[status] ?? 'initialising'}`} data-status={status} role="img" aria-label={tip} />
    </Tooltip>
  );
}

/** A broker in ERROR opens no page. */
function refuse() {
  const text = textOf(brokersTexts);
  showToast({ kind: 'error', title: text('brokerArea.unavailable'), description: text('brokerArea.tryLater') });
}

function Entries({ area, entries, base, down, depth }: { area: FamilyArea; entries: readonly FamilyMenuEntry[]; base: string; down: boolean; depth: number }) {
  const text = useTextOf();
  const t = (label: string) => text(area.texts, label);
  const loc = useLocation();
  return (
    <ul className="zevu-sidebar-menu" style={{ paddingLeft: 12 * depth }}>
      {entries.map((m) =>
        m.children ? (
          <li key={m.key} className="zevu-sidebar-submenu">
            <span className="zevu-sidebar-submenu-title">{t(m.label)}</span>
            <Entries area={area} entries={m.children} base={base} down={down} depth={1} />
          </li>
        ) : (
          <li key={m.path}>
            {down ? (
              <a
                href="#"
                className="zevu-sidebar-entry zevu-sidebar-entry-disabled"
                aria-disabled
                data-entry={m.path}
                onClick={(e) => {
                  e.preventDefault();
                  refuse();
                }}
              >
                {t(m.label)}
              </a>
            ) : (
              <Link
                to={`${base}/${m.path}`}
                className={loc.pathname === `${base}/${m.path}` || loc.pathname.startsWith(`${base}/${m.path}/`) ? 'zevu-sidebar-entry zevu-sidebar-entry-active' : 'zevu-sidebar-entry'}
                data-entry={m.path}
              >
                {t(m.label)}
              </Link>
            )}
          </li>
        ),
      )}
    </ul>
  );
}

function Item({ broker, open, toggle }: { broker: SidebarEntry; open: boolean; toggle: () => void }) {
  const roles = useRoles();
  const loc = useLocation();
  const areas = useAreas();
  const area = areas.family(broker.type);
  const name = broker.name ?? '';
  // The broker's own route in the broker area ("" for a type no family shows).
  const base = areas.pagesOf(broker.type) ? areas.brokerLink(broker.type, name) : '';
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: name });
  const shown = !!base && (loc.pathname === base || loc.pathname.startsWith(`${base}/`));
  const menu = useMemo(() => (area ? visibleMenu(area.family.menu, roles.can) : []), [area, roles]);
  return (
    <li
      ref={setNodeRef}
      className={shown ? 'zevu-sidebar-item zevu-sidebar-item-active' : 'zevu-sidebar-item'}
      data-broker={name}
      data-status={broker.status}
      data-guide-id="broker-list-item"
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.6 : 1 }}
    >
      <div
        className="zevu-sidebar-item-head"
        {...attributes}
        {...listeners}
        role="button"
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={(e) => {
          listeners?.onKeyDown?.(e);
          if (e.key === 'Enter') toggle();
          else if (e.key === 'ArrowRight' && !open && !isDragging) toggle();
          else if (e.key === 'ArrowLeft' && open && !isDragging) toggle();
        }}
      >
        {open ? <DownOutlined className="zevu-sidebar-arrow" /> : <RightOutlined className="zevu-sidebar-arrow" />}
        <FamilyIcon type={broker.type} size={20} />
        <StatusDot broker={broker} />
        <span className="zevu-sidebar-name" title={name}>
          {name}
        </span>
      </div>
      {open && area ? <Entries area={area} entries={menu} base={base} down={broker.status === 'ERROR'} depth={0} /> : null}
    </li>
  );
}

/** Up and down move the focus between the brokers and their open menus' entries; Home and End to the ends. */
function moveFocus(e: KeyboardEvent<HTMLElement>, dragging: boolean) {
  if (dragging || !['ArrowDown', 'ArrowUp', 'Home', 'End', 'ArrowLeft'].includes(e.key)) return;
  const rows = [...e.currentTarget.querySelectorAll<HTMLElement>('.zevu-sidebar-item-head, .zevu-sidebar-entry')];
  const at = rows.indexOf(document.activeElement as HTMLElement);
  if (at < 0) return;
  let next: HTMLElement | undefined;
  if (e.key === 'ArrowLeft') {
    // From an entry back to its broker.
    if (!rows[at].classList.contains('zevu-sidebar-entry')) return;
    next = rows[at].closest('.zevu-sidebar-item')?.querySelector<HTMLElement>('.zevu-sidebar-item-head') ?? undefined;
  } else if (e.key === 'Home') next = rows[0];
  else if (e.key === 'End') next = rows.at(-1);
  else next = rows[at + (e.key === 'ArrowDown' ? 1 : -1)];
  if (!next) return;
  e.preventDefault();
  next.focus();
}

export function Sidebar() {
  const t = useTexts(sharedTexts);
  const b = useTexts(brokersTexts);
  const [dragging, setDragging] = useState(false);
  const brokers = useSidebarBrokers();
  const order = useBrokersOrder();
  const store = useStoreOrder();
  const [typed, setTyped] = useState('');
  const filter = useDeferredValue(typed);
  const [open, setOpen] = useState<Set<string>>(() => new Set());
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    // Enter opens a broker's menu; only space picks a broker up to move it.
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates, keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space'] } }),
  );
  const announcements = useMemo<Announcements>(
    () => ({
      onDragStart: ({ active }) => b('brokerArea.move.picked', { name: active.id }),
      onDragOver: ({ active, over }) => (over ? b('brokerArea.move.over', { name: active.id, over: over.id }) : undefined),
      onDragEnd: ({ active, over }) => (over ? b('brokerArea.move.dropped', { name: active.id, over: over.id }) : b('brokerArea.move.droppedAway', { name: active.id })),
      onDragCancel: ({ active }) => b('brokerArea.move.cancelled', { name: active.id }),
    }),
    [b],
  );

  const ordered = useMemo(() => orderBrokers(brokers.data ?? [], order.data), [brokers.data, order.data]);
  const shown = useMemo(() => filterByName(ordered, filter), [ordered, filter]);

  const onDragEnd = (e: DragEndEvent) => {
    setDragging(false);
    const next = moveInOrder(
      ordered.map((b) => b.name ?? ''),
      String(e.active.id),
      e.over ? String(e.over.id) : null,
    );
    if (next) store.mutate(next);
  };

  const toggle = (name: string) =>
    setOpen((s) => {
      const n = new Set(s);
      if (n.has(name)) n.delete(name);
      else n.add(name);
      return n;
    });

  return (
    <section id="broker-list" data-testid="broker-list" data-guide-id="brokers-list" className="zevu-broker-sidebar" aria-busy={brokers.isPending}>
      <Input allowClear aria-label={t('common.search')} placeholder={t('common.search')} value={typed} onChange={(e) => setTyped(e.target.value)} className="zevu-sidebar-search" data-guide-id="brokers-filter" />
      {brokers.isPending ? (
        <Skeleton active />
      ) : shown.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('common.noData')} />
      ) : (
        <DndContext
          sensors={sensors}
          collisionDetection={closestCenter}
          onDragStart={() => setDragging(true)}
          onDragCancel={() => setDragging(false)}
          onDragEnd={onDragEnd}
          accessibility={{ announcements, screenReaderInstructions: { draggable: b('brokerArea.move.instructions') } }}
        >
          <SortableContext items={shown.map((x) => x.name ?? '')} strategy={verticalListSortingStrategy}>
            <ul className="zevu-sidebar-list" aria-label={b('brokerArea.list')} onKeyDown={(e) => moveFocus(e, dragging)}>
              {shown.map((x) => (
                <Item key={x.name} broker={x} open={open.has(x.name ?? '')} toggle={() => toggle(x.name ?? '')} />
              ))}
            </ul>
          </SortableContext>
        </DndContext>
      )}
    </section>
  );
}
