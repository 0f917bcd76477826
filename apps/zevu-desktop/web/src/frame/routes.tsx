import { lazy, type ComponentType } from 'react';
import { createBrowserRouter, createHashRouter, Navigate, type RouteObject } from 'react-router';
import { isInsideShell } from '../shell/where';
import { Page403, Page404, PageAccessDenied } from '../screens/StatusPages';
import { Frame } from './App';

const Placeholder = lazy(() => import('../screens/Placeholder'));
const Brokers = lazy(() => import('../screens/Brokers'));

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
        children: [
          { index: true, element: <Navigate to="brokers-list" replace /> },
          { path: 'brokers-list', element: screen('management-brokers-list') },
          { path: 'all-users-actions', element: screen('management-all-users-actions') },
          { path: 'management-groups', element: screen('management-groups') },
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
      { path: 'ui/brokers', element: el(Brokers) },
      { path: 'ui/brokers/kafka/:clusterName/*', element: screen('kafka') },
      { path: 'ui/brokers/rabbitmq/:rabbitMQBrokerName/*', element: screen('rabbitmq') },
      { path: 'ui/brokers/artemis/:artemisBrokerName/*', element: screen('artemis') },
      { path: 'ui/brokers/redis/:redisBrokerName/*', element: screen('redis') },
      { path: 'ui/brokers/nats/:natsBrokerName/*', element: screen('nats') },
      { path: 'ui/brokers/etcd/:etcdBrokerName/*', element: screen('etcd') },
      { path: 'ui/brokers/tarantool/:tarantoolBrokerName/*', element: screen('tarantool') },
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
