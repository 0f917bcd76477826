// What other areas may use of the profile area: its addresses and the prefix of its query keys.
import { profileKeys } from './keys';

const root = '/ui/profile';

export const profilePaths = {
  /** the current user's own profile */
  own: root,
  /** another user's profile */
  user: (id: number | string) => `${root}/${id}`,
};

export const profileKeyPrefix = profileKeys.all;
