// Matching rules of the header search.
import type { Model } from '../api/models';

/** What the search needs of a broker of the list (its name). */
export type SearchBroker = Pick<Model<'BrokerStatistic'>, 'name'>;
export type SearchTemplate = Model<'TemplateHeaderSearchResultDto'>;
export type SearchFavorite = Model<'Favorite'>;

const contains = (text: string | undefined, needle: string) => (text ?? '').toLowerCase().includes(needle.toLowerCase());

function brokerNames(brokers: readonly SearchBroker[]): Set<string> {
  return new Set(brokers.map((b) => b.name).filter((n): n is string => !!n));
}

/** Templates whose name contains the text and whose queue names a broker that is loaded, or whose queue is not active. */
export function matchTemplates(templates: readonly SearchTemplate[], brokers: readonly SearchBroker[], text: string): SearchTemplate[] {
  const names = brokerNames(brokers);
  return templates.filter((t) => {
    const q = t.queue;
    if (!contains(t.name, text) || !q?.brokerName) return false;
    return names.has(q.brokerName) || q.isActive === false;
  });
}

/** Favourites of loaded brokers whose resource name contains the text, of the kinds their family lets the search list. */
export function matchFavorites(
  favorites: readonly SearchFavorite[],
  brokers: readonly SearchBroker[],
  text: string,
  searched: (f: SearchFavorite) => boolean,
): SearchFavorite[] {
  const names = brokerNames(brokers);
  return favorites.filter((f) => {
    if (!f.brokerName || !names.has(f.brokerName) || !contains(f.resourceName, text)) return false;
    return searched(f);
  });
}

export type SearchTab = 'all' | 'users' | 'templates' | 'favorites';

/** The "All" tab lists at most five of each kind; the other tabs every match of theirs. */
export function listedFor(tab: SearchTab, templates: SearchTemplate[], favorites: SearchFavorite[]) {
  switch (tab) {
    case 'all':
      return { templates: templates.slice(0, 5), favorites: favorites.slice(0, 5) };
    case 'templates':
      return { templates, favorites: [] };
    case 'favorites':
      return { templates: [], favorites };
    default:
      return { templates: [], favorites: [] };
  }
}
