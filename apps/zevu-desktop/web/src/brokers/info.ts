// The rows of a broker tile's information popover. Secrets never show:
// a password is always "********", and the secret assignments of a JAAS
// text are masked the same way before it is shown.
import type { KeyOf } from '../i18n';
import type { BrokerRecord } from './form/submit';
import type { brokersTexts } from './texts';

export const MASK = '********';

export interface InfoRow {
  label: KeyOf<typeof brokersTexts>;
  value: string;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** A JAAS text with the value of every password, secret or token assignment masked. */
export function maskJaas(config: string): string {
  return config.replace(/((?:password|secret|token)\s*=\s*)("[^"]*"|'[^']*'|[^\s;]*)/gi, `$1"${MASK}"`);
}

/** A URL with the password of its user-info masked ("amqp://u:p@h" gives "amqp://u:********@h"). */
export function maskUrlPassword(url: string): string {
  return url.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/@:\s]*:)([^@/\s]*)@/i, `$1${MASK}@`);
}

function storeRows(s: Record<string, unknown>, out: InfoRow[]) {
  if (text(s.keystoreLocation)) {
    out.push({ label: 'brokerInfo.keystoreLocation', value: text(s.keystoreLocation) });
    out.push({ label: 'brokerInfo.keystorePassword', value: MASK });
  }
  if (text(s.truststoreLocation)) {
    out.push({ label: 'brokerInfo.truststoreLocation', value: text(s.truststoreLocation) });
    out.push({ label: 'brokerInfo.truststorePassword', value: MASK });
  }
  if (text(s.endpointIdentificationAlgorithm)) {
    out.push({ label: 'brokerInfo.endpointIdentificationAlgorithm', value: text(s.endpointIdentificationAlgorithm) });
  }
}

function saslRows(s: Record<string, unknown>, out: InfoRow[]) {
  if (text(s.mechanismSasl)) out.push({ label: 'brokerInfo.saslMechanism', value: text(s.mechanismSasl) });
  if (text(s.config)) out.push({ label: 'brokerInfo.saslConfig', value: maskJaas(text(s.config)) });
}

const credentials = (b: BrokerRecord, out: InfoRow[]) => {
  if (text(b.username)) out.push({ label: 'brokerInfo.username', value: text(b.username) });
  // Whether one is stored cannot be told (the answer blanks it); the row says only that the field exists.
  out.push({ label: 'brokerInfo.password', value: MASK });
};

/** The popover's rows for one broker record, in the popover's order. */
export function infoRows(b: BrokerRecord): InfoRow[] {
  const out: InfoRow[] = [];
  switch (b.type) {
    case 'KAFKA': {
      const s = isObj(b.securityProperties) ? b.securityProperties : {};
      if (text(b.bootstrapServers)) out.push({ label: 'brokerInfo.bootstrapServers', value: text(b.bootstrapServers) });
      out.push({ label: 'brokerInfo.protocol', value: text(s.protocol) || 'PLAINTEXT' });
      if (s.protocol === 'SSL') storeRows(s, out);
      if (s.protocol === 'SASL_PLAINTEXT') saslRows(s, out);
      if (s.protocol === 'SASL_SSL') {
        saslRows(s, out);
        // The SSL members live in protocolSsl in the form's record and beside the SASL ones in the backend's.
        storeRows({ ...s, ...(isObj(s.protocolSsl) ? s.protocolSsl : {}) }, out);
      }
      break;
    }
    case 'ARTEMIS':
      if (text(b.managementAddress)) out.push({ label: 'brokerInfo.managementAddress', value: text(b.managementAddress) });
      if (text(b.url)) out.push({ label: 'brokerInfo.url', value: maskUrlPassword(text(b.url)) });
      credentials(b, out);
      break;
    case 'RABBITMQ': {
      const host = text(b.host);
      if (host) out.push({ label: 'brokerInfo.address', value: `${text(b.scheme) || 'amqp'}://${host}${text(b.port) ? `:${text(b.port)}` : ''}` });
      if (text(b.managementPluginUrl)) out.push({ label: 'brokerInfo.managementPlugin', value: maskUrlPassword(text(b.managementPluginUrl)) });
      if (text(b.vhost)) out.push({ label: 'brokerInfo.vhost', value: text(b.vhost) });
      credentials(b, out);
      break;
    }
    case 'REDIS':
    case 'NATS':
    case 'TARANTOOL':
      if (text(b.url)) out.push({ label: 'brokerInfo.url', value: maskUrlPassword(text(b.url)) });
      credentials(b, out);
      break;
    case 'ETCD':
      if (text(b.host)) out.push({ label: 'brokerInfo.host', value: text(b.host) });
      break;
    default:
      break;
  }
  return out;
}
