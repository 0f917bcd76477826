// "/" ("Рабочий стол"): the user's favourites in four cards: queues (the
// favourites tree), scenarios, message templates and request collections.
import { AppstoreOutlined, CaretDownOutlined, CaretRightOutlined, FolderOutlined, MoreOutlined, PlusOutlined, StarFilled, ApiOutlined, PartitionOutlined } from '@ant-design/icons';
import { useInfiniteQuery, useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Badge, Button, Dropdown, Spin, Tabs, Tag, Tooltip } from 'antd';
import { Suspense, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import {
  copyRequest,
  deleteRequest,
  getAllTemplatedQueues,
  getBrokers,
  getCollections,
  getRequests,
  getScenarios,
} from '../api/gen/operations';
import type { Model } from '../api/models';
import { useRoles } from '../shared/auth';
import { confirmDialog } from '../shared/confirm';
import { isFlagOn } from '../shared/flags';
import { useOffer } from '../frame/offers';
import { PageTitle } from '../shared/PageTitle';
import { showFailure, showSuccess } from '../shared/toast';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { favoriteTexts } from '../shared/favorites/texts';
import { removalQuestion, removalText } from '../shared/favorites/favorites';
import { useFavoriteChange, useFavorites } from '../shared/favorites/useFavorite';
import { LoadFailed } from '../shared/LoadFailed';
import { CopyDialog, SendDrawer, useTemplateCalls, useTemplateHeaders, type SendTarget } from '../templates';
import { dashboardKeys } from './keys';
import { useAreas } from '../frame/areaIndex';
import { availableBrokers, availableFavorites, favoriteTarget, favoritesTree, queueTarget, resourcePage, type Favorite, type FavoritesOf } from './tree';
import { dashboardTexts } from './texts';
import './dashboard.css';
import { scenariosPaths } from '../scenarios/paths';

function Card({ guide, icon, title, counters, button, children }: { guide: string; icon: ReactNode; title: string; counters?: ReactNode; button?: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <section className="zevu-dash-card" data-guide-id={guide} aria-label={title}>
      <header className="zevu-dash-card-head">
        <button type="button" className="zevu-dash-card-title" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {icon}
          <h3>{title}</h3>
          <StarFilled className="zevu-dash-star" aria-hidden />
        </button>
        <span className="zevu-dash-card-end">
          <span className="zevu-dash-counters">{counters}</span>
          {button}
        </span>
      </header>
      {open ? <div className="zevu-dash-card-body">{children}</div> : null}
    </section>
  );
}

function Fold({ label, children, className, extra, onDoubleClick }: { label: ReactNode; children?: ReactNode; className?: string; extra?: ReactNode; onDoubleClick?: () => void }) {
  const t = useTexts(dashboardTexts);
  const [open, setOpen] = useState(false);
  return (
    <li className={className}>
      <div className="zevu-dash-row">
        <button type="button" className="zevu-dash-fold" aria-expanded={open} aria-label={`${open ? t('fold') : t('unfold')}`} onClick={() => setOpen((o) => !o)}>
          {open ? <CaretDownOutlined /> : <CaretRightOutlined />}
        </button>
        <span className="zevu-dash-row-label" onDoubleClick={onDoubleClick}>
          {label}
        </span>
        {extra}
      </div>
      {open ? <ul className="zevu-dash-rows">{children}</ul> : null}
    </li>
  );
}

function Counter({ label, value }: { label?: string; value: number }) {
  return (
    <span className="zevu-dash-counter">
      {label ? `${label}: ` : ''}
      <Badge count={value} showZero color="#595959" />
    </span>
  );
}

// ---- Мои очереди -----------------------------------------------------------

/** The favourites of a broker type's family, as the listed families say. */
function useFavoritesOf(): FavoritesOf {
  const areas = useAreas();
  return (type) => areas.pagesOf(type)?.family.favorites;
}

function ResourceRow({ f, parent, onSend }: { f: Favorite; parent?: string; onSend: (target: SendTarget, opener: HTMLElement | null) => void }) {
  const t = useTexts(dashboardTexts);
  const ft = useTexts(favoriteTexts);
  const navigate = useNavigate();
  const qc = useQueryClient();
  const change = useFavoriteChange();
  const button = useRef<HTMLButtonElement>(null);
  const favoritesOf = useFavoritesOf();
  const family = favoritesOf(f.brokerType);
  const target = favoriteTarget(f, favoritesOf, parent);
  const page = resourcePage(f, favoritesOf, parent);
  const clear = family?.clear;
  const items = [
    ...(target ? [{ key: 'send', label: t('queues.send'), onClick: () => onSend(target, button.current) }] : []),
    ...(clear
      ? [
          {
            key: 'clear',
            label: t('queues.clear'),
            onClick: () =>
              confirmDialog({
                message: t('queues.clearAsk', { topicName: f.resourceName }),
                returnFocus: button.current,
                onConfirm: async () => {
                  try {
                    await clear(f);
                    showSuccess(t('queues.cleared'));
                    if (family.brokerKeys) void readAnew(qc, family.brokerKeys(f.brokerName ?? ''));
                  } catch (e) {
                    void showFailure(e);
                  }
                },
              }),
          },
        ]
      : []),
    {
      key: 'unstar',
      danger: true,
      label: t('queues.unstar'),
      onClick: () =>
        confirmDialog({
          message: ft(removalQuestion(family), { resourceName: f.resourceName }),
          returnFocus: button.current,
          onConfirm: () => change.mutateAsync({ favorite: { ...f, type: f.type!, resourceName: f.resourceName ?? '' }, remove: true, removedText: removalText(family, f.type!) }).catch((e) => void showFailure(e)),
        }),
    },
  ];
  return (
    <li className="zevu-dash-resource" data-resource={f.resourceName}>
      <div className="zevu-dash-row">
        <span className="zevu-dash-row-label" onDoubleClick={() => page && navigate(page)}>
          {f.resourceName}
        </span>
        <Dropdown trigger={['click']} menu={{ items }}>
          <Button ref={button} type="text" size="small" icon={<MoreOutlined />} aria-label={`${t('rowMenu')}: ${f.resourceName}`} className="zevu-dash-menu" />
        </Dropdown>
      </div>
    </li>
  );
}

function useBrokerList() {
  return useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers(), refetchOnMount: 'always' });
}

function FavoriteQueues({ favorites }: { favorites: readonly Favorite[] }) {
  const t = useTexts(dashboardTexts);
  const brokers = useBrokerList();
  const areas = useAreas();
  const favoritesOf = useFavoritesOf();
  const available = availableBrokers(brokers.data ?? [], areas.areas.flatMap((a) => (a.family ? [a.family.type] : [])));
  // What each broker's family reads of it for its tree (an Artemis broker's addresses and their queues).
  const holding = available.flatMap((b) => {
    const holds = favoritesOf(b.type)?.holds;
    return holds ? [{ broker: b.name, holds }] : [];
  });
  const held = useQueries({
    queries: holding.map((h) => ({ queryKey: dashboardKeys.addresses(h.broker), queryFn: () => h.holds(h.broker), staleTime: Infinity })),
  });
  const byBroker = Object.fromEntries(holding.map((h, i) => [h.broker, held[i]?.data ?? []]));
  const tree = favoritesTree(favorites, available, favoritesOf, byBroker);
  const [sending, setSending] = useState<{ target: SendTarget; opener: HTMLElement | null } | null>(null);
  const onSend = (target: SendTarget, opener: HTMLElement | null) => setSending({ target, opener });
  return (
    <Card guide="dashboard-favorite-queues" icon={<AppstoreOutlined />} title={t('queues.title')} counters={<Counter value={availableFavorites(favorites, available).length} />}>
      {brokers.isError ? (
        <LoadFailed error={brokers.error} onRetry={() => void brokers.refetch()} />
      ) : brokers.isPending ? (
        <Spin />
      ) : tree.length === 0 ? (
        <p className="zevu-dash-empty">{t('queues.empty')}</p>
      ) : (
        <ul className="zevu-dash-rows zevu-dash-tree">
          {tree.map((b) => (
            <Fold key={b.broker} className="zevu-dash-broker" label={<span data-broker={b.broker}><Tag>{b.type}</Tag>{b.broker}</span>}>
              {b.children.map((c) => (
                <Fold key={c.key} className="zevu-dash-child" label={<span data-child={c.name}>{c.name}</span>}>
                  {c.resources.length === 0 ? (
                    <li className="zevu-dash-empty">{t('queues.empty')}</li>
                  ) : (
                    c.resources.map((f) => <ResourceRow key={`${f.type}:${f.resourceName}`} f={f} parent={favoritesOf(b.type)?.holds ? c.name : undefined} onSend={onSend} />)
                  )}
                </Fold>
              ))}
            </Fold>
          ))}
        </ul>
      )}
      {sending ? <SendDrawer open onClose={() => setSending(null)} target={sending.target} returnFocus={sending.opener} /> : null}
    </Card>
  );
}

// ---- Мои сценарии ----------------------------------------------------------

function FavoriteScenarios({ favorites }: { favorites: readonly Favorite[] }) {
  const t = useTexts(dashboardTexts);
  const names = new Set(favorites.filter((f) => f.type === 'SCENARIO').map((f) => f.resourceName));
  const list = useInfiniteQuery({
    queryKey: dashboardKeys.scenarios(),
    queryFn: ({ pageParam }) => getScenarios({ page: pageParam, perPage: 10, onlyFavorites: true }),
    initialPageParam: 1,
    getNextPageParam: (last, all) => (all.length < (last.pageCount ?? 0) ? all.length + 1 : undefined),
  });
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = end.current;
    if (!el) return;
    const seen = new IntersectionObserver((e) => e[0]?.isIntersecting && list.hasNextPage && !list.isFetchingNextPage && void list.fetchNextPage());
    seen.observe(el);
    return () => seen.disconnect();
  }, [list]);
  const shown = (list.data?.pages ?? []).flatMap((p) => p.items ?? []).filter((s) => names.has(s.name));
  return (
    <Card guide="dashboard-favorite-scenarios" icon={<PartitionOutlined />} title={t('scenarios.title')} counters={<Counter value={shown.length} />}>
      {list.isError ? (
        <LoadFailed error={list.error} onRetry={() => void list.refetch()} />
      ) : list.isPending ? (
        <Spin />
      ) : shown.length === 0 ? (
        <p className="zevu-dash-empty">{t('scenarios.empty')}</p>
      ) : (
        <div className="zevu-dash-scroll">
          <ul className="zevu-dash-rows">
            {shown.map((s) => (
              <li key={s.id} className="zevu-dash-scenario">
                {/* The scenario card of the scenario list belongs to the scenario pages; until they land the row links to the scenario. */}
                <Link to={scenariosPaths.scenario(String(s.id))}>{s.name}</Link>
                {s.status ? <Tag>{s.status}</Tag> : null}
              </li>
            ))}
          </ul>
          <div ref={end} style={{ height: list.hasNextPage ? 100 : 1 }}>{list.isFetchingNextPage ? <Spin /> : null}</div>
        </div>
      )}
    </Card>
  );
}

// ---- Мои шаблоны -----------------------------------------------------------

type Queue = Model<'Queue'>;

function TemplateRows({ q, active }: { q: Queue; active: boolean }) {
  const areas = useAreas();
  const target = queueTarget(q, (queue) => areas.pagesOf(queue.brokerType)?.family.templated?.(queue));
  return target ? <QueueTemplateRows target={target} active={active} /> : null;
}

function QueueTemplateRows({ target, active }: { target: SendTarget; active: boolean }) {
  const t = useTexts(dashboardTexts);
  const headers = useTemplateHeaders(target, false, true);
  const calls = useTemplateCalls();
  const [using, setUsing] = useState<number | null>(null);
  const [copying, setCopying] = useState<Model<'TemplateHeaderDto'> | null>(null);
  const qc = useQueryClient();
  const share = isFlagOn('broker.shareTemplate');
  if (headers.isError) return <li><LoadFailed error={headers.error} onRetry={() => void headers.refetch()} /></li>;
  if (headers.isPending) return <li><Spin size="small" /></li>;
  if (!headers.data?.length) return <li className="zevu-dash-empty">{t('templates.none')}</li>;
  return (
    <>
      {headers.data.map((h) => (
        <li key={h.id} className="zevu-dash-template" data-template={h.name}>
          <div className="zevu-dash-row">
            <span className="zevu-dash-row-label">
              {h.name}
              {h.isShared ? <Tag className="zevu-dash-shared">{t('templates.sharedMark')}</Tag> : null}
            </span>
            <Dropdown
              trigger={['click']}
              menu={{
                items: [
                  ...(active ? [{ key: 'use', label: t('templates.use'), onClick: () => setUsing(h.id!) }] : []),
                  // Sharing one template is the templates tab's own dialog; the dashboard offers it where the flag is on.
                  ...(active && share ? [{ key: 'share', label: t('templates.share'), disabled: true }] : []),
                  { key: 'copy', label: t('templates.copy'), onClick: () => setCopying(h) },
                  {
                    key: 'remove',
                    danger: true,
                    label: t('templates.remove'),
                    onClick: () =>
                      confirmDialog({
                        message: t('templates.removeAsk', { name: h.name }),
                        onConfirm: async () => {
                          try {
                            await calls.remove(h.id!);
                            showSuccess(t('templates.removed'));
                          } catch (e) {
                            void showFailure(e);
                          }
                          void readAnew(qc, dashboardKeys.templatedQueues());
                        },
                      }),
                  },
                ],
              }}
            >
              <Button type="text" size="small" icon={<MoreOutlined />} aria-label={`${t('rowMenu')}: ${h.name}`} className="zevu-dash-menu" />
            </Dropdown>
          </div>
        </li>
      ))}
      {using !== null ? <SendDrawer open onClose={() => setUsing(null)} target={target} templateId={using} /> : null}
      <CopyDialog source={copying} from={target} onClose={() => setCopying(null)} />
    </>
  );
}

function QueueGroups({ queues, active }: { queues: readonly Queue[]; active: boolean }) {
  const brokers = [...new Set(queues.map((q) => q.brokerName ?? ''))].sort((a, b) => a.localeCompare(b));
  return (
    <ul className="zevu-dash-rows">
      {brokers.map((b) => (
        <Fold key={b} className="zevu-dash-broker" label={<span data-broker={b}>{b}</span>}>
          {queues
            .filter((q) => q.brokerName === b)
            .map((q) => (
              <Fold key={`${q.parent ?? ''}/${q.name}`} className="zevu-dash-queue" label={<span data-queue={q.name}>{q.parent ? `${q.parent} / ${q.name}` : q.name}</span>}>
                <TemplateRows q={q} active={active} />
              </Fold>
            ))}
        </Fold>
      ))}
    </ul>
  );
}

function FavoriteTemplates() {
  const t = useTexts(dashboardTexts);
  const queues = useQuery({ queryKey: dashboardKeys.templatedQueues(), queryFn: () => getAllTemplatedQueues(), refetchOnMount: 'always' });
  const d = queues.data;
  const active = d?.active ?? [];
  const inactive = d?.inactive ?? [];
  const [tab, setTab] = useState<'active' | 'inactive'>('active');
  const current = tab === 'active' && !active.length && inactive.length ? 'inactive' : tab;
  return (
    <Card
      guide="dashboard-favorite-templates"
      icon={<FolderOutlined />}
      title={t('templates.title')}
      counters={
        <>
          <Counter label={t('templates.own')} value={d?.count ?? 0} />
          <Counter label={t('templates.active')} value={active.length} />
          <Counter label={t('templates.shared')} value={d?.publicCount ?? 0} />
        </>
      }
      button={
        // "Создать шаблон": the family's template form in create mode is the templates' own; until it is exported the button waits.
        <Tooltip title={t('templates.create')}>
          <Button size="small" icon={<PlusOutlined />} aria-label={t('templates.create')} disabled className="zevu-dash-create" />
        </Tooltip>
      }
    >
      {queues.isError ? (
        <LoadFailed error={queues.error} onRetry={() => void queues.refetch()} />
      ) : queues.isPending ? (
        <Spin />
      ) : !active.length && !inactive.length ? (
        <p className="zevu-dash-empty">{t('templates.empty')}</p>
      ) : (
        <Tabs
          activeKey={current}
          onChange={(k) => setTab(k as 'active' | 'inactive')}
          items={[
            { key: 'active', label: t('templates.active'), disabled: !active.length, children: <QueueGroups queues={active} active /> },
            { key: 'inactive', label: t('templates.inactive'), disabled: !inactive.length, children: <QueueGroups queues={inactive} active={false} /> },
          ]}
        />
      )}
    </Card>
  );
}

// ---- Мои коллекции ---------------------------------------------------------

function RequestRow({ r, collectionId, onSend }: { r: Model<'RequestDto'>; collectionId: number; onSend: (r: { id: number; name: string }, opener: HTMLElement | null) => void }) {
  const t = useTexts(dashboardTexts);
  const { can } = useRoles();
  const qc = useQueryClient();
  const button = useRef<HTMLButtonElement>(null);
  const sendable = useOffer('requestSendDrawer') !== null && r.protocol === 'HTTP';
  const refresh = () => void readAnew(qc, dashboardKeys.requests(collectionId));
  const items = [
    ...(sendable ? [{ key: 'send', label: t('collections.send'), onClick: () => onSend({ id: r.id!, name: r.name ?? '' }, button.current) }] : []),
    ...(can('canDuplicateRestRequest')
      ? [
          {
            key: 'copy',
            label: t('collections.copy'),
            onClick: () =>
              void copyRequest({ requestId: r.id! }).then(
                () => {
                  showSuccess(t('collections.copied'));
                  refresh();
                },
                (e) => void showFailure(e),
              ),
          },
        ]
      : []),
    ...(can('canDeleteRestRequest')
      ? [
          {
            key: 'remove',
            danger: true,
            label: t('collections.remove'),
            onClick: () =>
              confirmDialog({
                message: t('collections.removeAsk', { name: r.name }),
                returnFocus: button.current,
                onConfirm: async () => {
                  try {
                    await deleteRequest({ id: r.id! });
                    showSuccess(t('collections.removed'));
                  } catch (e) {
                    void showFailure(e);
                  }
                  refresh();
                },
              }),
          },
        ]
      : []),
  ];
  return (
    <li className="zevu-dash-request" data-request={r.name}>
      <div className="zevu-dash-row">
        <Tag className="zevu-dash-method">{'method' in r && typeof r.method === 'string' ? r.method : String(r.protocol ?? '')}</Tag>
        <span className="zevu-dash-row-label">{r.name}</span>
        {items.length ? (
          <Dropdown trigger={['click']} menu={{ items }}>
            <Button ref={button} type="text" size="small" icon={<MoreOutlined />} aria-label={`${t('rowMenu')}: ${r.name ?? ''}`} className="zevu-dash-menu" />
          </Dropdown>
        ) : null}
      </div>
    </li>
  );
}

function Requests({ collectionId }: { collectionId: number }) {
  const t = useTexts(dashboardTexts);
  const list = useQuery({ queryKey: dashboardKeys.requests(collectionId), queryFn: () => getRequests({ collectionId, showInternal: true }) });
  const SendRequest = useOffer('requestSendDrawer');
  // Kept after closing (open false), so the drawer gives the focus back to the row's menu.
  const [sending, setSending] = useState<{ id: number; name: string; opener: HTMLElement | null; open: boolean } | null>(null);
  if (list.isError) return <li><LoadFailed error={list.error} onRetry={() => void list.refetch()} /></li>;
  if (list.isPending) return <li><Spin size="small" /></li>;
  if (!list.data?.length) return <li className="zevu-dash-empty">{t('collections.noRequests')}</li>;
  return (
    <>
      {list.data.map((r) => (
        <RequestRow key={r.id} r={r} collectionId={collectionId} onSend={(req, opener) => setSending({ ...req, opener, open: true })} />
      ))}
      {sending && SendRequest ? (
        <Suspense fallback={null}>
          <SendRequest
            key={sending.id}
            open={sending.open}
            onClose={() => setSending((s) => s && { ...s, open: false })}
            title={t('collections.send')}
            requestId={sending.id}
            collectionId={collectionId}
            name={sending.name}
            returnFocus={sending.opener}
          />
        </Suspense>
      ) : null}
    </>
  );
}

function FavoriteCollections({ favorites }: { favorites: readonly Favorite[] }) {
  const t = useTexts(dashboardTexts);
  const names = new Set(favorites.filter((f) => f.type === 'COLLECTION').map((f) => f.resourceName));
  const list = useQuery({ queryKey: dashboardKeys.collections(), queryFn: () => getCollections({}), refetchOnMount: 'always' });
  const shown = (list.data ?? []).filter((c) => names.has(c.name));
  return (
    <Card guide="dashboard-favorite-collections" icon={<ApiOutlined />} title={t('collections.title')} counters={<Counter value={names.size} />}>
      {list.isError ? (
        <LoadFailed error={list.error} onRetry={() => void list.refetch()} />
      ) : list.isPending ? (
        <Spin />
      ) : shown.length === 0 ? (
        <p className="zevu-dash-empty">{t('collections.empty')}</p>
      ) : (
        <ul className="zevu-dash-rows">
          {shown.map((c) => (
            <Fold key={c.id} className="zevu-dash-collection" label={<span data-collection={c.name}>{c.name}</span>}>
              <Requests collectionId={c.id!} />
            </Fold>
          ))}
        </ul>
      )}
    </Card>
  );
}

export default function Dashboard() {
  const t = useTexts(dashboardTexts);
  const roles = useRoles();
  const favorites = useFavorites();
  const list = favorites.data ?? [];
  return (
    <div className="zevu-dashboard" data-screen="dashboard">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      {!roles.can('canViewDashboard') ? null : favorites.isError ? (
        <LoadFailed error={favorites.error} onRetry={() => void favorites.refetch()} />
      ) : favorites.isPending ? (
        <Spin />
      ) : (
        <div className="zevu-dash-columns">
          <div className="zevu-dash-column">
            <FavoriteQueues favorites={list} />
            {roles.can('canViewDashboardScenarios') ? <FavoriteScenarios favorites={list} /> : null}
          </div>
          <div className="zevu-dash-column">
            {roles.can('canViewDashboardTemplates') ? <FavoriteTemplates /> : null}
            <FavoriteCollections favorites={list} />
          </div>
        </div>
      )}
    </div>
  );
}
