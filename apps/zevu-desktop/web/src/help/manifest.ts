import { defineArea } from '../frame/manifest';
import { helpPaths } from './paths';
import { helpKeys } from './keys';
import { helpTexts } from './texts';

const refusal = (name: 'ForbiddenPage' | 'AccessDeniedPage') => () => import('../shared/StatusPages').then((m) => ({ default: m[name] }));

export default defineArea({
  id: 'help',
  texts: helpTexts,
  keys: helpKeys,
  permission: null,
  links: { faq: helpPaths.faq, notFound: helpPaths.notFound, forbidden: helpPaths.forbidden, accessDenied: helpPaths.accessDenied },
  routes: [
    { path: 'ui/faq/*', page: () => import('./Faq'), title: 'faq' },
    // Opening a shared message only stores it and sends the user on: it has no title of its own.
    { path: 'sharedMessage', page: () => import('./SharedMessage') },
    { path: 'ui/access-denied', page: refusal('AccessDeniedPage') },
    { path: 'ui/403', page: refusal('ForbiddenPage') },
    { path: 'ui/404', page: () => import('./NotFound') },
  ],
});
