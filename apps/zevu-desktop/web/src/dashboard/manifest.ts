import { DashboardOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { dashboardPaths } from './paths';
import { dashboardKeys } from './keys';
import { dashboardTexts } from './texts';

export default defineArea({
  id: 'dashboard',
  texts: dashboardTexts,
  keys: dashboardKeys,
  permission: null,
  menu: { to: dashboardPaths.root, icon: DashboardOutlined, label: 'title', guide: 'sidebar-dashboard' },
  routes: [{ index: true, page: () => import('./Dashboard') }],
  staleOn: {
    FAVORITES_CHANGED: () => [dashboardKeys.all()],
    BROKERS_CHANGED: () => [dashboardKeys.all()],
  },
});
