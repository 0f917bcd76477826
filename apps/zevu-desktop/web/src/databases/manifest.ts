import { defineArea } from '../frame/manifest';
import { databasesKeys } from './keys';
import { databasesTexts } from './texts';

// The connections page is a tab of the scenario section.
export default defineArea({
  id: 'databases',
  texts: databasesTexts,
  keys: databasesKeys,
  permission: null,
  routes: [{ parent: 'scenarios', path: 'connections', screen: 'database-connections', title: 'title' }],
});
