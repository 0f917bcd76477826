// What a page area tells the frame about itself. Each area folder has one
// manifest.ts exporting `defineArea({...})`; src/areas.ts lists them, and the
// frame builds the router, the side menu, the broker sidebar's menus, the
// text namespaces and the stale-marking of reads from that list alone.
import type { QueryKey } from '@tanstack/react-query';
import type { ComponentType } from 'react';
import type { BrokerFamily, Model } from '../api/models';
import type { TextKey, TextTable, Texts } from '../i18n';
import type { StaleEvent, StaleEvents } from '../live/stale';
import type { Links } from '../shared/links';
import type { Permission } from '../shared/roles';

/** A page module, loaded when first shown. */
export type PageLoader = () => Promise<{ default: ComponentType }>;

export interface AreaRoute<K extends string = string> {
  /** path below the parent route ("ui/notifications", "list/:scenarioId") */
  path?: string;
  index?: true;
  /** the page; without one (and without `redirect`) the route shows the placeholder screen */
  page?: PageLoader;
  /** a route that only sends on, replacing the address ("list", "brokers-list") */
  redirect?: string;
  /** the page title in the area's texts: what the placeholder screen shows in the header */
  title?: K;
  /** the placeholder screen's name (its data-screen) while no page is built */
  screen?: string;
  /** a name other areas use as `parent` to put routes below this one */
  id?: string;
  /** the `id` of another area's route this one goes below (top-level routes only) */
  parent?: string;
  children?: readonly AreaRoute<K>[];
}

/** The area's entry in the side menu; the list's order is the menu's order. */
export interface SideMenuEntry<K extends string = string> {
  to: string;
  icon: ComponentType;
  label: K;
  /** the entry's name for the onboarding tours (its data-guide-id) */
  guide?: string;
}

/** One entry of a broker's menu in the broker sidebar. */
export interface FamilyMenuEntry<K extends string = string> {
  /** the page's path below the broker's route; an entry with children has none */
  path?: string;
  /** a sub-menu's name (entries with a path use the path) */
  key?: string;
  label: K;
  permission: Permission;
  children?: readonly FamilyMenuEntry<K>[];
}

/** A broker family's pages below "/ui/brokers/<family>/:<param>". */
export interface FamilyPages<K extends string = string> {
  type: BrokerFamily;
  /** the route parameter that holds the broker's name */
  param: string;
  /** other broker types whose brokers this family's pages show (a Kafka cluster's ksqlDB) */
  serves?: readonly Model<'BrokerType'>[];
  /** the pages a broker's sidebar entry lists, in order */
  menu: readonly FamilyMenuEntry<K>[];
  /** the pages built so far, by path below the broker's route; the others show the placeholder */
  pages?: readonly { path: string; page: PageLoader }[];
}

/** Which of the area's reads each event makes stale (key prefixes). */
export type StaleOn = { readonly [E in StaleEvent]?: (payload: StaleEvents[E]) => readonly QueryKey[] };

/** The header's places an area may fill with a component of its own (loaded with the frame's first drawing). */
export type HeaderSlot = 'notifications' | 'userMenu';

/** The props of the request-send drawer: a stored HTTP request opened in the request editor, to send it. */
export interface RequestSendDrawerProps {
  open: boolean;
  onClose: () => void;
  /** the drawer's title ("Отправить запрос"), followed by the request's name */
  title: string;
  requestId: number;
  collectionId: number;
  name: string;
  /** the opener, focused again when the drawer closes */
  returnFocus?: HTMLElement | null;
}

/**
 * Pieces one area offers the others through the frame, each under a name
 * with props fixed here: the offering area names its module in `offers`,
 * another area asks for it with `useOffer(name)` (src/frame/offers.tsx), and
 * neither imports the other's files.
 */
/** The HTTP request editor (method, address, request tabs, parameters) over one stored request, without sending or saving. */
export interface HttpRequestEditorProps {
  /** the request to edit; a new value (another id) starts the editor over */
  value: Model<'HttpRequestDto'>;
  /** every change, as the whole request (its parameters included) */
  onChange: (request: Model<'HttpRequestDto'>) => void;
  readOnly?: boolean;
  /** the assistant's conversation over this request (the collection the request lies in); none: no assistant */
  assistant?: { context: 'scenario-edit' | 'scenario-send'; collectionId: number | null | undefined };
}

export interface Offers {
  requestSendDrawer: ComponentType<RequestSendDrawerProps>;
  httpRequestEditor: ComponentType<HttpRequestEditorProps>;
}

export type OfferName = keyof Offers;

export interface AreaManifest<N extends string = string, T extends TextTable = TextTable> {
  /** the area's name: its folder, its texts' namespace and the first member of all its query keys */
  id: N;
  texts: Texts<N, T>;
  /** the area's query-key factory; `all()` is the prefix of every key the area reads under */
  keys: { all: (...args: never[]) => QueryKey };
  /** who sees the area's side-menu entry: one permission, any of several, or everybody (null) */
  permission: Permission | readonly Permission[] | null;
  routes?: readonly AreaRoute<TextKey<T>>[];
  menu?: SideMenuEntry<TextKey<T>>;
  family?: FamilyPages<TextKey<T>>;
  staleOn?: StaleOn;
  /** components the area puts in the page header in place of the frame's own */
  header?: Partial<Record<HeaderSlot, PageLoader>>;
  /** pieces the area offers other areas, each loaded when first asked for (one area per name) */
  offers?: { readonly [K in OfferName]?: () => Promise<{ default: Offers[K] }> };
  /** the assistant's chat drawer (one area gives it): loaded once a screen registers a conversation */
  assistant?: PageLoader;
  /** the addresses of its pages that the frame and the lower folders link to, by name (one area per name) */
  links?: Partial<Links>;
}

/** An area's manifest, its keys checked against its own texts. */
export function defineArea<const N extends string, T extends TextTable>(manifest: AreaManifest<N, T>): AreaManifest<N, T> {
  return manifest;
}

/** Any area's manifest, as the frame holds them (each one's keys were checked where it was defined). */
export type AnyArea = AreaManifest<string, any>;
