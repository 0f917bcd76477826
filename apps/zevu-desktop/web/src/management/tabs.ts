// The management frame's tabs.
import { isFlagOn } from '../frame/flags';

export interface ManagementTab {
  key: string;
  label: string;
  route: string;
  guide: string;
  permission: string;
}

const TABS: (ManagementTab & { flag?: string })[] = [
  { key: 'brokers', label: 'management.tabs.brokers', route: 'brokers-list', guide: 'management-brokers-tab', permission: 'canViewBrokersList' },
  {
    key: 'usersActionsHistory', label: 'management.tabs.actions', route: 'all-users-actions', guide: 'management-actions-tab',
    permission: 'canViewUsersActionsHistory',
  },
  {
    key: 'groups', label: 'management.tabs.groups', route: 'management-groups', guide: 'management-groups-tab',
    permission: 'canViewManagementGroups', flag: 'management.groups',
  },
];

/** The tabs in their order; "Группы" only with its flag on. */
export function managementTabs(flagOn: (flag: string) => boolean = isFlagOn): ManagementTab[] {
  return TABS.filter((tab) => !tab.flag || flagOn(tab.flag));
}
