import { defineArea } from '../frame/manifest';
import { profileKeys } from './keys';
import { profileTexts } from './texts';

export default defineArea({
  id: 'profile',
  texts: profileTexts,
  keys: profileKeys,
  permission: null,
  routes: [
    { path: 'ui/profile', screen: 'profile', title: 'title' },
    { path: 'ui/profile/:userId', screen: 'profile', title: 'title' },
  ],
});
