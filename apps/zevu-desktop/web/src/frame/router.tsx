// The routes, built from the page areas' manifests: each area's routes below
// the frame (or below the route of another area that it names as parent),
// each broker family's pages below the broker area, and the frame's own
// catch-all. Pages load when first shown.
import { lazy, useMemo, type ReactNode } from 'react';
import { createBrowserRouter, createHashRouter, Navigate, Outlet, useLocation, useParams, type RouteObject } from 'react-router';
import { useTextOf } from '../i18n';
import { BrokerPageContext, BrokerPagePlaceholder } from '../shared/brokerPage';
import { useLinks } from '../shared/links';
import { isInsideShell } from '../api/where';
import { Frame } from './App';
import { menuPages, type AreaIndex, type FamilyArea } from './areaIndex';
import type { AnyArea, AreaRoute, PageLoader } from './manifest';
import { Placeholder } from './Placeholder';

/** The route id below which the broker families' pages go. */
export const BROKER_AREA_ROUTE = 'brokers';

function page(load: PageLoader): ReactNode {
  const Page = lazy(load);
  return <Page />;
}

function areaRoute(area: AnyArea, r: AreaRoute): RouteObject {
  const element = r.page
    ? page(r.page)
    : r.redirect !== undefined
      ? <Navigate to={r.redirect} replace />
      : r.screen !== undefined
        ? <Placeholder texts={area.texts} title={r.title} id={r.screen} />
        : undefined;
  const children = r.children?.map((c) => areaRoute(area, c));
  if (r.index) return { index: true, id: r.id, element };
  return { path: r.path, id: r.id, element, children };
}

/** A broker's pages: the broker and the section the address names reach them through the broker-page context. */
function FamilyRoute({ area }: { area: FamilyArea }) {
  const params = useParams();
  const loc = useLocation();
  const text = useTextOf();
  const links = useLinks();
  const name = params[area.family.param] ?? '';
  const base = links.broker(area.family.type, name);
  const entry = menuPages(area.family.menu).find((m) => loc.pathname === `${base}/${m.path}` || loc.pathname.startsWith(`${base}/${m.path}/`));
  const label = entry ? text(area.texts, entry.label) : undefined;
  const value = useMemo(
    () => ({ type: area.family.type, name, section: entry?.path && label !== undefined ? { path: entry.path, label } : undefined }),
    [area.family.type, name, entry?.path, label],
  );
  return (
    <BrokerPageContext.Provider value={value}>
      <Outlet />
    </BrokerPageContext.Provider>
  );
}

function familyRoute(area: FamilyArea): RouteObject {
  const { type, param, pages } = area.family;
  return {
    path: `${type.toLowerCase()}/:${param}`,
    element: <FamilyRoute area={area} />,
    children: [
      ...(pages ?? []).map((p) => ({ path: p.path, element: page(p.page) })),
      { index: true, element: <BrokerPagePlaceholder /> },
      { path: '*', element: <BrokerPagePlaceholder /> },
    ],
  };
}

function findRoute(routes: RouteObject[], id: string): RouteObject | undefined {
  for (const r of routes) {
    if (r.id === id) return r;
    const inner = r.children && findRoute(r.children, id);
    if (inner) return inner;
  }
  return undefined;
}

/** Every route of the interface. */
export function buildRoutes(index: AreaIndex): RouteObject[] {
  const top: RouteObject[] = [];
  const below: { parent: string; route: RouteObject; area: string }[] = [];
  for (const area of index.areas) {
    for (const r of area.routes ?? []) {
      const route = areaRoute(area, r);
      if (r.parent) below.push({ parent: r.parent, route, area: area.id });
      else top.push(route);
    }
    if (area.family) below.push({ parent: BROKER_AREA_ROUTE, route: familyRoute(area as FamilyArea), area: area.id });
  }
  for (const { parent, route, area } of below) {
    const host = findRoute(top, parent);
    if (!host) throw new Error(`page area "${area}" puts a route below "${parent}", which no listed area has`);
    host.children = [...(host.children ?? []), route];
  }
  return [
    {
      path: '/',
      element: <Frame />,
      children: [...top, { path: '*', element: <Navigate to={index.links.notFound} replace /> }],
    },
  ];
}

/** Inside the shell addresses live after "#"; in a browser they are paths below `basePath`. */
export function createRouter(routes: RouteObject[]) {
  if (isInsideShell()) return createHashRouter(routes);
  const base = (typeof window !== 'undefined' && window.basePath) || '/';
  return createBrowserRouter(routes, { basename: base });
}
