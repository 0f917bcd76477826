// What other areas may use of the help area: its addresses and the prefix of its query keys.
import { helpKeys } from './keys';

export const helpPaths = {
  faq: '/ui/faq',
  notFound: '/ui/404',
  forbidden: '/ui/403',
  accessDenied: '/ui/access-denied',
  sharedMessage: '/sharedMessage',
};

export const helpKeyPrefix = helpKeys.all;
