import { ApiOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { apiClientKeys } from './keys';
import { apiClientTexts } from './texts';

export default defineArea({
  id: 'apiClient',
  texts: apiClientTexts,
  keys: apiClientKeys,
  permission: 'canViewRest',
  menu: { to: '/ui/api-client', icon: ApiOutlined, label: 'title' },
  routes: [{ path: 'ui/api-client/*', page: () => import('./ApiClientPage'), title: 'title' }],
  staleOn: { FAVORITES_CHANGED: () => [apiClientKeys.collections()] },
  offers: {
    requestSendDrawer: () => import('./SendRequestDrawer'),
    httpRequestEditor: () => import('./http/RequestEditorPiece'),
  },
});
