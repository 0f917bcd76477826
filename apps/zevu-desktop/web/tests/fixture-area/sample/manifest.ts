// A page area used only by the tests: it shows that an area is added by its
// folder and one line in the list of manifests.
import { ExperimentOutlined } from '@ant-design/icons';
import { defineArea } from '../../../src/frame/manifest';
import { sampleKeys } from './keys';
import { samplePaths } from './paths';
import { sampleTexts } from './texts';

export default defineArea({
  id: 'sample',
  texts: sampleTexts,
  keys: sampleKeys,
  permission: 'canViewScenariosList',
  menu: { to: samplePaths.root, icon: ExperimentOutlined, label: 'menu' },
  routes: [
    {
      path: 'ui/sample',
      id: 'sample',
      children: [
        { index: true, redirect: 'list' },
        { path: 'list', page: () => import('./SamplePage'), title: 'pages.list' },
        { path: 'later', screen: 'sample-later', title: 'pages.later' },
      ],
    },
    { path: 'sample-extra', parent: 'management', screen: 'sample-extra', title: 'pages.extra' },
  ],
  staleOn: { SCENARIO_STATUS: () => [sampleKeys.all()], BROKERS_CHANGED: () => [sampleKeys.list()] },
});
