import { PartitionOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { scenariosKeys } from './keys';
import { scenariosTexts } from './texts';

export default defineArea({
  id: 'scenarios',
  texts: scenariosTexts,
  keys: scenariosKeys,
  permission: 'canViewScenariosList',
  menu: { to: '/ui/scenarios', icon: PartitionOutlined, label: 'title' },
  routes: [
    {
      path: 'ui/scenarios',
      id: 'scenarios',
      children: [
        { index: true, redirect: 'list' },
        { path: 'monitoring', screen: 'scenario-monitoring', title: 'title' },
        { path: 'list', screen: 'scenario-list', title: 'title' },
        { path: 'list/:scenarioId', screen: 'scenario', title: 'title' },
        { path: 'list/:scenarioId/history', screen: 'scenario-history', title: 'history' },
        { path: 'list/:scenarioId/versions', screen: 'scenario-versions', title: 'versions' },
        { path: 'connections', page: () => import('./connections/ConnectionsPage'), title: 'title' },
      ],
    },
  ],
  staleOn: {
    SCENARIO_STATUS: (e) => [scenariosKeys.list(), scenariosKeys.groupList(), scenariosKeys.monitoring(), scenariosKeys.one(e.scenarioId)],
    FAVORITES_CHANGED: () => [scenariosKeys.list(), scenariosKeys.groupList()],
  },
});
