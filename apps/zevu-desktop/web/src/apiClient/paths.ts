// What other areas may use of the API client: its addresses and the prefix of its query keys.
import { apiClientKeys } from './keys';

const root = '/ui/api-client';

export const apiClientPaths = {
  root,
  /** a tab of the request panel ("http", "graphql" …) */
  tab: (tab: string) => `${root}/${tab}`,
  /** whether an address is the API client's */
  owns: (path: string) => path === root || path.startsWith(`${root}/`),
};

export const apiClientKeyPrefix = apiClientKeys.all;
