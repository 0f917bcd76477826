// The five onboarding tours: where each may start, and its steps in order,
// each pointing at the element whose "data-guide-id" it names.
import type { Model } from '../api/models';
import type { KeyOf } from '../i18n';
import type { LinkName, Links } from '../shared/links';
import type { onboardingTexts } from './texts';

export type Section = Model<'OnboardingSection'>;
export type Placement = 'top' | 'bottom' | 'left' | 'right' | 'bottomRight';
type Key = KeyOf<typeof onboardingTexts>;

export interface TourStep {
  /** the "data-guide-id" of the element the step points at */
  target: string;
  placement: Placement;
  title: Key;
  description: Key;
}

export interface Tour {
  id: string;
  section: Section;
  /** the tour may start on this address: exactly it, or (with `below`) it and the addresses below it */
  path: string;
  below: boolean;
  autoStart: boolean;
  steps: readonly TourStep[];
}

/** A step's texts: the table entry holding its "title" and "description". */
type PrefixOf<K> = K extends `${infer P}.title` ? P : never;
type StepTexts = PrefixOf<Key>;

const step = (target: string, placement: Placement, texts: StepTexts): TourStep => ({
  target,
  placement,
  title: `${texts}.title`,
  description: `${texts}.description`,
});

/** A tour as listed: the page it starts on by its link's name (none: the start page). */
type ListedTour = Omit<Tour, 'path'> & { page: Extract<LinkName, 'brokers' | 'scenarios' | 'apiClient' | 'management'> | null };

/** The tours, each at the address its page has. */
export const toursAt = (links: Links): Tour[] => LISTED.map(({ page, ...t }) => ({ ...t, path: page ? links[page] : '/' }));

const LISTED: readonly ListedTour[] = [
  {
    id: 'onboarding-dashboard',
    section: 'dashboard',
    page: null,
    below: false,
    autoStart: true,
    steps: [
      step('sidebar', 'right', 'steps.dashboard.sidebar'),
      step('global-search', 'bottomRight', 'steps.dashboard.search'),
      step('header-notifications', 'bottomRight', 'steps.dashboard.notifications'),
      step('user-menu', 'bottomRight', 'steps.dashboard.user'),
      step('dashboard-favorite-queues', 'top', 'steps.dashboard.queues'),
      step('dashboard-favorite-scenarios', 'top', 'steps.dashboard.scenarios'),
      step('dashboard-favorite-templates', 'top', 'steps.dashboard.templates'),
      step('dashboard-favorite-collections', 'top', 'steps.dashboard.collections'),
    ],
  },
  {
    id: 'onboarding-brokers',
    section: 'brokers',
    page: 'brokers',
    below: true,
    autoStart: true,
    steps: [
      step('brokers-list', 'right', 'steps.brokers.list'),
      step('broker-list-item', 'right', 'steps.brokers.item'),
      step('brokers-filter', 'right', 'steps.brokers.filter'),
      step('broker-content', 'left', 'steps.brokers.content'),
    ],
  },
  {
    id: 'onboarding-scenarios',
    section: 'scenarios',
    page: 'scenarios',
    below: true,
    autoStart: true,
    steps: [
      step('scenarios-monitoring-tab', 'bottom', 'steps.scenarios.monitoring'),
      step('scenarios-list-tab', 'bottom', 'steps.scenarios.list'),
      step('scenarios-connections-tab', 'bottom', 'steps.scenarios.connections'),
      step('scenarios-create-button', 'bottom', 'steps.scenarios.create'),
      step('scenarios-import-button', 'bottom', 'steps.scenarios.import'),
      step('scenarios-card', 'top', 'steps.scenarios.card'),
    ],
  },
  {
    id: 'onboarding-rest',
    section: 'rest',
    page: 'apiClient',
    below: true,
    autoStart: true,
    steps: [
      step('rest-collections-tree', 'right', 'steps.rest.tree'),
      step('rest-search', 'right', 'steps.rest.search'),
      step('rest-add-collection', 'right', 'steps.rest.add'),
      step('rest-request-panel', 'left', 'steps.rest.panel'),
    ],
  },
  {
    id: 'onboarding-management',
    section: 'management',
    page: 'management',
    below: true,
    autoStart: true,
    steps: [
      step('management-brokers-tab', 'bottom', 'steps.management.brokers'),
      step('management-add-broker', 'bottom', 'steps.management.add'),
      step('management-actions-tab', 'bottom', 'steps.management.actions'),
      step('management-groups-tab', 'bottom', 'steps.management.groups'),
      step('management-broker-filter', 'bottom', 'steps.management.filter'),
    ],
  },
];
