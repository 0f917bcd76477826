// The management frame's tabs.
import { isFlagOn } from '../shared/flags';
import type { Permission } from '../shared/roles';
import type { KeyOf } from '../i18n';
import type { managementTexts } from './texts';

export interface ManagementTab {
  key: string;
  label: KeyOf<typeof managementTexts>;
  route: string;
  guide: string;
  permission: Permission;
}

const TABS: (ManagementTab & { flag?: string })[] = [
  { key: 'brokers', label: 'tabs.brokers', route: 'brokers-list', guide: 'management-brokers-tab', permission: 'canViewBrokersList' },
  {
    key: 'usersActionsHistory', label: 'tabs.actions', route: 'all-users-actions', guide: 'management-actions-tab',
    permission: 'canViewUsersActionsHistory',
  },
  {
    key: 'groups', label: 'tabs.groups', route: 'management-groups', guide: 'management-groups-tab',
    permission: 'canViewManagementGroups', flag: 'management.groups',
  },
];

/** The tabs in their order; "Группы" only with its flag on. */
export function managementTabs(flagOn: (flag: string) => boolean = isFlagOn): ManagementTab[] {
  return TABS.filter((tab) => !tab.flag || flagOn(tab.flag));
}
