// What other areas may use of the management area: its addresses and the prefix of its query keys.
import { managementKeys } from './keys';

const root = '/ui/management';

export const managementPaths = {
  root,
  /** a tab of the management frame ("brokers-list", "management-groups" …) */
  tab: (route: string) => `${root}/${route}`,
  /** the current user's recent actions */
  recentActions: '/ui/actions',
};

export const managementKeyPrefix = managementKeys.all;
