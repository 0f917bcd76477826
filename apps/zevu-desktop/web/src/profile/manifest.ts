import { defineArea } from '../frame/manifest';
import { profilePaths } from './paths';
import { profileKeys } from './keys';
import { profileTexts } from './texts';

export default defineArea({
  id: 'profile',
  texts: profileTexts,
  keys: profileKeys,
  permission: null,
  links: { profile: profilePaths.own },
  routes: [
    { path: 'ui/profile', page: () => import('./ProfilePage') },
    { path: 'ui/profile/:userId', page: () => import('./ProfilePage') },
  ],
  header: { userMenu: () => import('./UserMenu') },
});
