import { lazy, type ComponentType } from 'react';
import { createBrowserRouter, createHashRouter, Navigate, type RouteObject } from 'react-router';
import { isInsideShell } from '../shell/where';
import { Page403, Page404, PageAccessDenied } from '../screens/StatusPages';
import { Frame } from './App';

const Placeholder = lazy(() => import('../screens/Placeholder'));
const BrokerArea = lazy(() => import('../brokers/BrokerArea'));
const FamilyPage = lazy(() => import('../brokers/FamilyPage'));
const Management = lazy(() => import('../management/Management'));
const ManagementBrokers = lazy(() => import('../brokers/ManagementBrokers'));
const Groups = lazy(() => import('../management/Groups'));

const TITLES: [RegExp, string][] = [
  [/^dashboard$/, 'menu.dashboard'],
  [/^(scenario|database)/, 'menu.scenarios'],
  [/^api-client$/, 'menu.apiClient'],
  [/^(kafka|rabbitmq|artemis|redis|nats|etcd|tarantool)$/, 'menu.brokers'],
  [/^management/, 'menu.management'],
  [/^ai-settings$/, 'menu.aiProviders'],
];
const screen = (id: string) => <Placeholder id={id} title={TITLES.find(([re]) => re.test(id))?.[1] ?? id} />;
const el = (C: ComponentType) => <C />;

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <Frame />,
    children: [
      { index: true, element: screen('dashboard') },
      {
        path: 'ui/management',
        element: el(Management),
        children: [
          { index: true, element: <Navigate to="brokers-list" replace /> },
          { path: 'brokers-list', element: el(ManagementBrokers) },
          { path: 'all-users-actions', element: screen('management-all-users-actions') },
          { path: 'management-groups', element: el(Groups) },
        ],
      },
      {
        path: 'ui/scenarios',
        children: [
          { index: true, element: <Navigate to="list" replace /> },
          { path: 'monitoring', element: screen('scenario-monitoring') },
          { path: 'list', element: screen('scenario-list') },
          { path: 'list/:scenarioId', element: screen('scenario') },
          { path: 'list/:scenarioId/history', element: screen('scenario-history') },
          { path: 'list/:scenarioId/versions', element: screen('scenario-versions') },
          { path: 'connections', element: screen('database-connections') },
        ],
      },
      { path: 'ui/api-client/*', element: screen('api-client') },
      {
        path: 'ui/brokers',
        element: el(BrokerArea),
        children: [
          { path: 'kafka/:clusterName/*', element: <FamilyPage family="KAFKA" /> },
          { path: 'rabbitmq/:rabbitMQBrokerName/*', element: <FamilyPage family="RABBITMQ" /> },
          { path: 'artemis/:artemisBrokerName/*', element: <FamilyPage family="ARTEMIS" /> },
          { path: 'redis/:redisBrokerName/*', element: <FamilyPage family="REDIS" /> },
          { path: 'nats/:natsBrokerName/*', element: <FamilyPage family="NATS" /> },
          { path: 'etcd/:etcdBrokerName/*', element: <FamilyPage family="ETCD" /> },
          { path: 'tarantool/:tarantoolBrokerName/*', element: <FamilyPage family="TARANTOOL" /> },
        ],
      },
      { path: 'sharedMessage', element: screen('shared-message') },
      { path: 'ui/ai-settings', element: screen('ai-settings') },
      { path: 'ui/profile', element: screen('profile') },
      { path: 'ui/profile/:userId', element: screen('profile') },
      { path: 'ui/faq/*', element: screen('faq') },
      { path: 'ui/notifications', element: screen('notifications') },
      { path: 'ui/actions', element: screen('actions') },
      { path: 'ui/access-denied', element: el(PageAccessDenied) },
      { path: 'ui/403', element: el(Page403) },
      { path: 'ui/404', element: el(Page404) },
      { path: '*', element: <Navigate to="/ui/404" replace /> },
    ],
  },
];

/** Inside the shell addresses live after "#"; in a browser they are paths below `basePath`. */
export function createRouter() {
  if (isInsideShell()) return createHashRouter(routes);
  const base = (typeof window !== 'undefined' && window.basePath) || '/';
  return createBrowserRouter(routes, { basename: base });
}
