import { defineArea } from '../frame/manifest';
import { paramsKeys } from './keys';
import { paramsTexts } from './texts';

// Parameters have no address of their own: the API client, the send form and the scenarios show them.
export default defineArea({
  id: 'params',
  texts: paramsTexts,
  keys: paramsKeys,
  permission: null,
});
