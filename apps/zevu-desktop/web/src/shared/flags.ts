import { isInsideShell } from '../api/where';

export type FlagMode = 'on' | 'off' | 'web-only' | 'desktop-only';

/** Feature flags, fixed at build time. */
export const FLAGS: Record<string, FlagMode> = {
  'scenario.share': 'web-only',
  'scenario.workspaceTabs': 'on',
  'broker.shareMessage': 'web-only',
  'broker.shareTemplate': 'web-only',
  'management.groups': 'web-only',
  'userInfo.profile': 'web-only',
  'auth.keycloak': 'web-only',
  'auth.rolesCheck': 'web-only',
  'rest.shareCollections': 'web-only',
  'apiClient.websocketBrowserHeadersHint': 'web-only',
  'apiClient.socketIoBrowserHeadersHint': 'web-only',
  'apiClient.requestTabs': 'on',
};

const overrides = new Map<string, boolean>();

export function modeIsOn(mode: FlagMode | undefined, insideShell: boolean): boolean {
  switch (mode) {
    case 'on':
      return true;
    case 'web-only':
      return !insideShell;
    case 'desktop-only':
      return insideShell;
    default:
      return false;
  }
}

/** Whether a flag is on; an unknown flag is off. */
export function isFlagOn(flag: string, insideShell = isInsideShell()): boolean {
  const o = overrides.get(flag);
  if (o !== undefined) return o;
  return modeIsOn(FLAGS[flag], insideShell);
}

/** Changes a flag for the page's life. */
export function setFlag(flag: string, on: boolean): void {
  overrides.set(flag, on);
}
