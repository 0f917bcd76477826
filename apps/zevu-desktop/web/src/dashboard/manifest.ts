import { DashboardOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { dashboardKeys } from './keys';
import { dashboardTexts } from './texts';

export default defineArea({
  id: 'dashboard',
  texts: dashboardTexts,
  keys: dashboardKeys,
  permission: null,
  menu: { to: '/', icon: DashboardOutlined, label: 'title' },
  routes: [{ index: true, page: () => import('./Dashboard') }],
  staleOn: {
    FAVORITES_CHANGED: () => [dashboardKeys.all()],
    BROKERS_CHANGED: () => [dashboardKeys.all()],
  },
});
