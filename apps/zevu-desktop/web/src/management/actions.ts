// The action history pages' rules that do not depend on the page: what the
// address asks of the backend, what the filter form writes into it, and how
// one action reads (its title and its comment with the message link).
import type { Model } from '../api/models';
import { addressDate, toAddressDate } from '../shared/addressDate';
import { pieces, type Piece } from '../shared/markedText';
import { sharedMessageLink } from '../shared/sharedMessageLink';
import { ruActions, ruShareMany, type ActionCode, type ActionText } from './actionTexts';

export type Action = Model<'ActionDto'>;
export type ActionType = Model<'ActionTypeEnum'>;
export type ShortUser = Model<'ShortUserDto'>;

/** The action types in the order of the type filter. */
export const ACTION_TYPES: readonly ActionType[] = [
  'BROKERS', 'TEMPLATES', 'MESSAGES', 'MANAGEMENT', 'SCENARIOS', 'PROFILES', 'REST', 'CREDENTIALS', 'PARAMETERS', 'FEEDBACK', 'KEYS',
];

export const ACTION_CODES = Object.keys(ruActions) as readonly ActionCode[];

export const isActionCode = (code: unknown): code is ActionCode => typeof code === 'string' && Object.prototype.hasOwnProperty.call(ruActions, code);

const isActionType = (t: string): t is ActionType => (ACTION_TYPES as readonly string[]).includes(t);

/** The query of GetActions / GetAllActions that the address asks for. Dates are local wall-clock time, never shifted. */
export function actionQuery(p: URLSearchParams) {
  const num = (name: string, dflt: number) => {
    const n = Number(p.get(name));
    return Number.isInteger(n) && n > 0 ? n : dflt;
  };
  const types = (p.get('types') ?? '').split(',').filter(isActionType);
  const from = addressDate(p.get('fromDate'));
  const to = addressDate(p.get('toDate'));
  return {
    page: num('page', 1),
    perPage: num('perPage', 20),
    ...(types.length ? { types } : {}),
    ...(p.get('q') ? { search: p.get('q')! } : {}),
    ...(from ? { fromDate: from } : {}),
    ...(to ? { toDate: to } : {}),
    ...(p.get('oldestFirst') === 'true' ? { oldestFirst: true } : {}),
  };
}

/** The address's filter parameters, all of which the two pages' "Очистить" removes. */
export const FILTER_PARAMS = ['q', 'fromDate', 'toDate', 'types', 'users', 'unreadOnly', 'oldestFirst'] as const;

/** The address a page should have on arrival; null when it has it already. */
export function arrivalAddress(p: URLSearchParams, page: 'recent' | 'all'): URLSearchParams | null {
  const next = new URLSearchParams(p);
  if (page === 'recent') {
    if (!next.has('perPage')) next.set('perPage', '10');
    if (!next.has('page')) next.set('page', '1');
  } else {
    // All users' actions keep only the search text, the page size and page 1: the filter form starts hidden.
    if (!next.has('perPage')) next.set('perPage', '20');
    next.set('page', '1');
    for (const k of FILTER_PARAMS) if (k !== 'q') next.delete(k);
  }
  return next.toString() === p.toString() ? null : next;
}

/** The address with the filter form hidden: page 1, no filters but the search text. */
export function hiddenFilterAddress(p: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(p);
  next.set('page', '1');
  for (const k of FILTER_PARAMS) if (k !== 'q') next.delete(k);
  return next;
}

export interface FilterValues {
  from: Date | null;
  to: Date | null;
  types: ActionType[];
  users: string[];
  oldestFirst: boolean;
  q: string;
}

export const EMPTY_FILTER: FilterValues = { from: null, to: null, types: [], users: [], oldestFirst: false, q: '' };

export function filterOf(p: URLSearchParams): FilterValues {
  return {
    from: addressDate(p.get('fromDate')) ?? null,
    to: addressDate(p.get('toDate')) ?? null,
    types: (p.get('types') ?? '').split(',').filter(isActionType),
    users: (p.get('users') ?? '').split(',').filter(Boolean),
    oldestFirst: p.get('oldestFirst') === 'true',
    q: p.get('q') ?? '',
  };
}

export const sameFilter = (a: FilterValues, b: FilterValues) =>
  (a.from?.getTime() ?? null) === (b.from?.getTime() ?? null) &&
  (a.to?.getTime() ?? null) === (b.to?.getTime() ?? null) &&
  a.types.join(',') === b.types.join(',') &&
  a.users.join(',') === b.users.join(',') &&
  a.oldestFirst === b.oldestFirst &&
  a.q === b.q;

export const filterIsSet = (v: FilterValues) => !sameFilter(v, EMPTY_FILTER);

/** Whether "От" lies after "До" (the form cannot be sent then). */
export const wrongOrder = (v: Pick<FilterValues, 'from' | 'to'>) => !!v.from && !!v.to && v.from.getTime() > v.to.getTime();

/** The address after "Поиск": page 1, the dates, types, users, search text and order written or removed. */
export function submitFilter(p: URLSearchParams, v: FilterValues): URLSearchParams {
  const next = new URLSearchParams(p);
  next.set('page', '1');
  const put = (k: string, value: string | null) => (value ? next.set(k, value) : next.delete(k));
  put('fromDate', v.from ? toAddressDate(v.from) : null);
  put('toDate', v.to ? toAddressDate(v.to) : null);
  put('types', v.types.join(','));
  put('users', v.users.join(','));
  put('q', v.q.trim());
  put('oldestFirst', v.oldestFirst ? 'true' : null);
  return next;
}

/** The address after "Очистить". */
export function clearFilter(p: URLSearchParams): URLSearchParams {
  const next = new URLSearchParams(p);
  for (const k of FILTER_PARAMS) next.delete(k);
  return next;
}

/** The body of GetAllActions: the listed users looked up by login (unknown logins dropped); empty = all users. */
export function usersBody(p: URLSearchParams, users: readonly ShortUser[] | undefined): ShortUser[] {
  const logins = (p.get('users') ?? '').split(',').filter(Boolean);
  return logins.flatMap((login) => {
    const u = users?.find((x) => x.login === login);
    return u ? [{ id: u.id, login: u.login }] : [];
  });
}

/** The label key of a stored feedback rate ("rate" argument). */
const RATES = ['VARY_POOR', 'POOR', 'FAIR', 'GOOD', 'EXCELLENT'] as const;
export const isRate = (v: unknown): v is (typeof RATES)[number] => typeof v === 'string' && (RATES as readonly string[]).includes(v);

export interface CommentTexts {
  subtype: Readonly<Record<ActionCode, ActionText>>;
  shareMany: typeof ruShareMany;
  /** what names the default exchange, whose name is empty */
  defaultExchange: string;
  /** the label of a feedback rate */
  rating: (rate: (typeof RATES)[number]) => string;
}

/**
 * An action's comment as pieces: the sub-type's text (the administrator's
 * form when `admin`) filled with the action's arguments and `login`; the
 * marked part of a shared message links to that message's own page only.
 * A sub-type without texts reads as its text key.
 */
export function actionComment(a: Pick<Action, 'subType' | 'messageArgs' | 'login'>, texts: CommentTexts, admin: boolean): (Piece & { to?: string })[] {
  const code = a.subType;
  if (!isActionCode(code)) return [{ text: `actions.subtype.${code ?? ''}.${admin ? 'commentAdmin' : 'comment'}` }];
  const args: Record<string, string> = { ...(a.messageArgs ?? {}), login: a.login ?? '' };
  let template = texts.subtype[code][admin ? 'commentAdmin' : 'comment'];
  if (code === 'SEND_FEEDBACK') {
    const rate = args.rate ?? args.rating;
    args.rating = isRate(rate) ? texts.rating(rate) : (rate ?? '');
  }
  // A message sent through the default exchange names it, not an empty name.
  if (code === 'SEND_RABBIT_MESSAGE' && !args.exchangeName?.trim()) args.exchangeName = texts.defaultExchange;
  if (code === 'SHARE_MESSAGES') {
    const many = (args.logins ?? '').split(',').filter((l) => l.trim() !== '').length > 1;
    if (many) template = texts.shareMany[admin ? 'commentAdmin' : 'comment'];
    template += '.';
  }
  return pieces(template, args).map((p) => {
    if (p.link !== 0) return p;
    const to = code === 'SHARE_MESSAGES' ? sharedMessageLink(args.link) : null;
    return to ? { text: p.text, to } : { text: p.text };
  });
}

/** The comment as plain text. */
export const commentText = (parts: readonly Piece[]) => parts.map((p) => p.text).join('');
