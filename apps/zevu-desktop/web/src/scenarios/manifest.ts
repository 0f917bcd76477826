import { PartitionOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { scenariosPaths } from './paths';
import { scenariosKeys } from './keys';
import { scenariosTexts } from './texts';

export default defineArea({
  id: 'scenarios',
  texts: scenariosTexts,
  keys: scenariosKeys,
  permission: 'canViewScenariosList',
  menu: { to: scenariosPaths.root, icon: PartitionOutlined, label: 'title', guide: 'sidebar-scenarios' },
  links: { scenarios: scenariosPaths.root, scenario: scenariosPaths.scenario },
  routes: [
    {
      path: 'ui/scenarios',
      id: 'scenarios',
      page: () => import('./workspace/ScenariosSection'),
      children: [
        { index: true, redirect: 'list' },
        { path: 'monitoring', page: () => import('./runs/MonitoringPage') },
        { path: 'list', page: () => import('./workspace/ScenarioWorkspace') },
        { path: 'list/:scenarioId', page: () => import('./editor/ScenarioPage'), title: 'title' },
        { path: 'list/:scenarioId/history', page: () => import('./runs/HistoryPage') },
        { path: 'list/:scenarioId/versions', page: () => import('./runs/VersionsPage') },
        { path: 'connections', page: () => import('./connections/ConnectionsPage'), title: 'title' },
      ],
    },
  ],
  staleOn: {
    SCENARIO_STATUS: (e) => [scenariosKeys.list(), scenariosKeys.groupList(), scenariosKeys.monitoring(), scenariosKeys.one(e.scenarioId)],
    FAVORITES_CHANGED: () => [scenariosKeys.list(), scenariosKeys.groupList()],
  },
});
