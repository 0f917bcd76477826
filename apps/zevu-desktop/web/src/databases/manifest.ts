import { defineArea } from '../frame/manifest';
import { databasesKeys } from './keys';
import { databasesTexts } from './texts';

// The database connections page is the scenario section's own
// ("/ui/scenarios/connections", src/scenarios/connections); this area keeps
// no route.
export default defineArea({
  id: 'databases',
  texts: databasesTexts,
  keys: databasesKeys,
  permission: null,
  routes: [],
});
