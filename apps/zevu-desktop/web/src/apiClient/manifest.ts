import { ApiOutlined } from '@ant-design/icons';
import { defineArea } from '../frame/manifest';
import { apiClientPaths } from './paths';
import { apiClientKeys } from './keys';
import { apiClientTexts } from './texts';

export default defineArea({
  id: 'apiClient',
  texts: apiClientTexts,
  keys: apiClientKeys,
  permission: 'canViewRest',
  menu: { to: apiClientPaths.root, icon: ApiOutlined, label: 'title', guide: 'sidebar-rest' },
  links: { apiClient: apiClientPaths.root },
  routes: [{ path: 'ui/api-client/*', page: () => import('./ApiClientPage'), title: 'title' }],
  staleOn: { FAVORITES_CHANGED: () => [apiClientKeys.collections()] },
  offers: {
    requestSendDrawer: () => import('./SendRequestDrawer'),
    httpRequestEditor: () => import('./http/RequestEditorPiece'),
  },
});
