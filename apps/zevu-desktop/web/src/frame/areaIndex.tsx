// The frame's view of the listed page areas: the side menu, the broker
// families' menus, and which reads an event makes stale, each read from the
// manifests; checked once when the list is read.
import type { QueryKey } from '@tanstack/react-query';
import { createContext, useContext, type ReactNode } from 'react';
import type { AnyArea, FamilyMenuEntry, FamilyPages, OfferName, Offers, SideMenuEntry, StaleOn } from './manifest';
import { StaleProvider, type StaleEventRecord } from '../live/stale';
import { completeLinks, LinksProvider, type Links } from '../shared/links';
import type { Permission } from '../shared/roles';

export type FamilyArea = AnyArea & { family: FamilyPages };

export interface AreaIndex {
  readonly areas: readonly AnyArea[];
  /** the side menu's entries, in the list's order */
  readonly sideMenu: readonly { area: AnyArea; entry: SideMenuEntry }[];
  /** the area of a broker family's pages ("NATS"), if one is listed */
  family(type: string | undefined): FamilyArea | undefined;
  /** the family area whose pages show a broker of this type: its own family's, or the one that serves it */
  pagesOf(type: string | undefined): FamilyArea | undefined;
  /** a broker's own page; the broker list for a type no listed family shows */
  brokerLink(type: string | undefined, name: string): string;
  /** the key prefixes an event makes stale, over every area */
  stale(event: StaleEventRecord): QueryKey[];
  /** the module of the piece an area offers under this name, if one does */
  offer<K extends OfferName>(name: K): (() => Promise<{ default: Offers[K] }>) | undefined;
  /** the addresses the areas give the frame, those none gives leading home */
  readonly links: Links;
}

/** Reads the list of manifests; a list that breaks a rule of the frame is refused with the reason. */
export function indexAreas(areas: readonly AnyArea[]): AreaIndex {
  const ids = new Set<string>();
  const families = new Map<string, FamilyArea>();
  const routeIds = new Set<string>();
  const offers = new Map<string, { area: string; load: unknown }>();
  const links: Record<string, unknown> = {};
  const linkArea = new Map<string, string>();
  for (const a of areas) {
    if (ids.has(a.id)) throw new Error(`page area "${a.id}" is listed twice`);
    ids.add(a.id);
    if (a.texts.ns !== a.id) throw new Error(`page area "${a.id}" has the texts of "${a.texts.ns}"`);
    const root = a.keys.all();
    if (root.length !== 1 || root[0] !== a.id) throw new Error(`page area "${a.id}": its keys start with ${JSON.stringify(root)}, not ["${a.id}"]`);
    if (a.family) {
      if (families.has(a.family.type)) throw new Error(`broker family ${a.family.type} has two areas: ${families.get(a.family.type)!.id}, ${a.id}`);
      families.set(a.family.type, a as FamilyArea);
    }
    const walk = (routes: AnyArea['routes']) => {
      for (const r of routes ?? []) {
        if (r.id) {
          if (routeIds.has(r.id)) throw new Error(`route id "${r.id}" is used twice`);
          routeIds.add(r.id);
        }
        walk(r.children);
      }
    };
    walk(a.routes);
    for (const [name, load] of Object.entries(a.offers ?? {})) {
      if (!load) continue;
      if (offers.has(name)) throw new Error(`"${name}" is offered by two areas: ${offers.get(name)!.area}, ${a.id}`);
      offers.set(name, { area: a.id, load });
    }
    for (const [name, link] of Object.entries(a.links ?? {})) {
      if (link === undefined) continue;
      if (linkArea.has(name)) throw new Error(`link "${name}" is given by two areas: ${linkArea.get(name)}, ${a.id}`);
      linkArea.set(name, a.id);
      links[name] = link;
    }
  }
  const sideMenu = areas.filter((a) => a.menu).map((area) => ({ area, entry: area.menu! }));
  const all = completeLinks(links as Partial<Links>);
  const pagesOf = (type: string | undefined) =>
    type ? (families.get(type) ?? [...families.values()].find((a) => a.family.serves?.some((t) => t === type))) : undefined;
  return {
    areas,
    sideMenu,
    family: (type) => (type ? families.get(type) : undefined),
    links: all,
    pagesOf,
    brokerLink(type, name) {
      const area = pagesOf(type);
      return area ? all.broker(area.family.type, name) : all.brokers;
    },
    offer: <K extends OfferName>(name: K) => offers.get(name)?.load as (() => Promise<{ default: Offers[K] }>) | undefined,
    stale(event) {
      const out: QueryKey[] = [];
      for (const a of areas) if (a.staleOn) out.push(...staleOf(a.staleOn, event));
      return out;
    },
  };
}

function staleOf(on: StaleOn, e: StaleEventRecord): readonly QueryKey[] {
  switch (e.type) {
    case 'BROKER_STATUS':
      return on.BROKER_STATUS?.(e.payload) ?? [];
    case 'SCENARIO_STATUS':
      return on.SCENARIO_STATUS?.(e.payload) ?? [];
    case 'NOTIFICATION':
      return on.NOTIFICATION?.(e.payload) ?? [];
    case 'BROKERS_CHANGED':
      return on.BROKERS_CHANGED?.(e.payload) ?? [];
    case 'FAVORITES_CHANGED':
      return on.FAVORITES_CHANGED?.(e.payload) ?? [];
  }
}

/** Whether the user may see something guarded by a permission, any of several, or nothing (null). */
export function allowed(permission: Permission | readonly Permission[] | null, can: (p: Permission) => boolean): boolean {
  if (permission === null) return true;
  if (typeof permission === 'string') return can(permission);
  return permission.some(can);
}

/** A family's menu with the entries the user may see (a sub-menu left without entries goes too). */
export function visibleMenu(entries: readonly FamilyMenuEntry[], can: (p: Permission) => boolean): FamilyMenuEntry[] {
  return entries
    .filter((m) => can(m.permission))
    .map((m) => (m.children ? { ...m, children: visibleMenu(m.children, can) } : m))
    .filter((m) => !m.children || m.children.length > 0);
}

/** Every entry of a menu that names a page, sub-menus opened. */
export const menuPages = (entries: readonly FamilyMenuEntry[]): FamilyMenuEntry[] =>
  entries.flatMap((e) => (e.children ? menuPages(e.children) : [e]));

const AreasContext = createContext<AreaIndex | null>(null);

export function AreasProvider({ index, children }: { index: AreaIndex; children: ReactNode }) {
  return (
    <AreasContext.Provider value={index}>
      <StaleProvider of={index.stale}>
        <LinksProvider links={index.links}>{children}</LinksProvider>
      </StaleProvider>
    </AreasContext.Provider>
  );
}

export function useAreas(): AreaIndex {
  const v = useContext(AreasContext);
  if (!v) throw new Error('useAreas outside AreasProvider');
  return v;
}
