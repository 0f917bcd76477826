// What other areas may use of the dashboard: its address and the prefix of its query keys.
import { dashboardKeys } from './keys';

export const dashboardPaths = {
  root: '/',
};

export const dashboardKeyPrefix = dashboardKeys.all;
