import { defineArea } from '../frame/manifest';
import { helpKeys } from './keys';
import { helpTexts } from './texts';

const status = (name: 'Page403' | 'Page404' | 'PageAccessDenied') => () => import('../shared/StatusPages').then((m) => ({ default: m[name] }));

export default defineArea({
  id: 'help',
  texts: helpTexts,
  keys: helpKeys,
  permission: null,
  routes: [
    { path: 'ui/faq/*', screen: 'faq', title: 'faq' },
    // Opening a shared message only stores it and sends the user on: it has no title of its own.
    { path: 'sharedMessage', page: () => import('./SharedMessage') },
    { path: 'ui/access-denied', page: status('PageAccessDenied') },
    { path: 'ui/403', page: status('Page403') },
    { path: 'ui/404', page: status('Page404') },
  ],
});
