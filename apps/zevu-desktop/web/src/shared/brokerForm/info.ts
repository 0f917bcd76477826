// The rows of a broker's information popover that several families share.
// Secrets never show: a password is always "********", and the secret
// assignments of a JAAS text are masked the same way before it is shown.
import type { KeyOf } from '../../i18n';
import type { BrokerRecord } from './record';
import type { brokerFormTexts } from './texts';

export const MASK = '********';

export interface InfoRow {
  label: KeyOf<typeof brokerFormTexts>;
  value: string;
}

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A JAAS text with the value of every password, secret or token assignment masked. */
export function maskJaas(config: string): string {
  return config.replace(/((?:password|secret|token)\s*=\s*)("[^"]*"|'[^']*'|[^\s;]*)/gi, `$1"${MASK}"`);
}

/** A URL with the password of its user-info masked ("amqp://u:p@h" gives "amqp://u:********@h"). */
export function maskUrlPassword(url: string): string {
  return url.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/@:\s]*:)([^@/\s]*)@/i, `$1${MASK}@`);
}

/** The user name, and the password row (whether one is stored cannot be told: the answer blanks it). */
export function credentialRows(b: BrokerRecord): InfoRow[] {
  const out: InfoRow[] = [];
  if (text(b.username)) out.push({ label: 'brokerInfo.username', value: text(b.username) });
  out.push({ label: 'brokerInfo.password', value: MASK });
  return out;
}

/** The rows of a family that a URL and credentials name (the URL's password masked). */
export function urlRows(b: BrokerRecord): InfoRow[] {
  return [...(text(b.url) ? [{ label: 'brokerInfo.url' as const, value: maskUrlPassword(text(b.url)) }] : []), ...credentialRows(b)];
}
