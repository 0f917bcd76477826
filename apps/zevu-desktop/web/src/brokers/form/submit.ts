// The record the registration form starts from, and the record it sends.
import type { Model } from '../../api/models';
import { removeEmpty } from '../../shared/clean';
import {
  COMPONENTS, defaultComponent, guessComponentAuth, isDefaultComponent, SSL_KEYS, type ComponentBlock, type KafkaSecurity,
  type SslFields,
} from './kafka';

/**
 * A broker record as the forms hold it: the interface's broker members and,
 * beside them, the family's own members, read and sent as they stand.
 */
export type BrokerRecord = Record<string, unknown> & Partial<Model<'BrokerDto'>>;

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Line breaks of a JAAS text joined into blanks, the whole trimmed: the one-line form stored after an edit. */
export function oneLineConfig(text: string): string {
  return text.replace(/(\r\n|\r|\n)+/g, ' ').trim();
}

/**
 * Under SASL_SSL the form keeps the SSL members in `protocolSsl`; the
 * backend's record keeps them beside the SASL members. Both forms are
 * sent, so that either reader finds them.
 */
function withSaslSslMembers(s: KafkaSecurity): KafkaSecurity {
  if (s.protocol !== 'SASL_SSL' || !isObj(s.protocolSsl)) return s;
  const out: KafkaSecurity = { ...s, protocolSsl: { ...s.protocolSsl, protocol: 'SSL' } };
  for (const k of SSL_KEYS) {
    const v = (s.protocolSsl as Record<string, unknown>)[k];
    if (v !== undefined) (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

/**
 * The body of an add (`editing` false) or an update: `verified` goes; for
 * Kafka the component blocks equal to their default go, `protocolSsl`
 * gets protocol SSL under SASL_SSL and, when editing, the JAAS text is
 * made one line; then every empty value goes, deeply.
 */
export function submitBody(values: BrokerRecord, editing: boolean): BrokerRecord {
  const v: BrokerRecord = { ...values };
  delete v.verified;
  if (v.type === 'KAFKA') {
    for (const key of COMPONENTS) if (isDefaultComponent(v[key] as ComponentBlock | undefined)) delete v[key];
    if (isObj(v.securityProperties)) {
      let s = withSaslSslMembers(v.securityProperties as KafkaSecurity);
      if (editing && typeof s.config === 'string') s = { ...s, config: oneLineConfig(s.config) };
      v.securityProperties = s;
    }
  }
  return (removeEmpty(v) ?? {}) as BrokerRecord;
}

function sslFrom(s: Record<string, unknown>): SslFields {
  const out: Record<string, unknown> = {};
  for (const k of SSL_KEYS) if (s[k] !== undefined) out[k] = s[k];
  return out as SslFields;
}

/**
 * The form's starting values for editing a stored broker: each Kafka
 * component block present (empty with NO_AUTH when missing, its security
 * type guessed when unset), the SASL mechanism PLAIN when unset, and under
 * SASL_SSL the SSL members read into `protocolSsl` when the record keeps
 * them beside the SASL members.
 */
export function editValues(stored: BrokerRecord): BrokerRecord {
  const v: BrokerRecord = structuredClone(stored);
  delete v.verified;
  delete v.enabled;
  delete v.lastError;
  delete v.warnings;
  if (v.type !== 'KAFKA') return v;
  for (const key of COMPONENTS) {
    const block = isObj(v[key]) ? ({ ...defaultComponent(key), ...(v[key] as ComponentBlock) } as ComponentBlock) : defaultComponent(key);
    block.security = { ...(block.security ?? {}), type: guessComponentAuth(block.security) };
    v[key] = block;
  }
  const s: Record<string, unknown> = isObj(v.securityProperties) ? { ...(v.securityProperties as Record<string, unknown>) } : {};
  if (!s.protocol) s.protocol = 'PLAINTEXT';
  if ((s.protocol === 'SASL_PLAINTEXT' || s.protocol === 'SASL_SSL') && !s.mechanismSasl) s.mechanismSasl = 'PLAIN';
  if (s.protocol === 'SASL_SSL') {
    const nested = isObj(s.protocolSsl) ? (s.protocolSsl as Record<string, unknown>) : {};
    s.protocolSsl = { ...sslFrom(s), ...nested };
    for (const k of SSL_KEYS) delete s[k];
  }
  v.securityProperties = s;
  return v;
}

/** The form's starting values for a new broker of a family. */
export function newValues(type: string): BrokerRecord {
  switch (type) {
    case 'KAFKA':
      return {
        type, name: '', bootstrapServers: '', securityProperties: { protocol: 'PLAINTEXT' }, additionalProperties: [],
        schemaRegistryProperties: defaultComponent('schemaRegistryProperties'),
        ksqlDbProperties: defaultComponent('ksqlDbProperties'),
        kafkaConnectProperties: defaultComponent('kafkaConnectProperties'),
      };
    case 'ARTEMIS':
      return { type, name: '', url: '', username: '', password: '', managementAddress: '', securityProperties: { protocol: 'PLAINTEXT' } };
    case 'RABBITMQ':
      return { type, name: '', scheme: 'amqp', host: '', port: 5672, vhost: '/', managementPluginUrl: '', username: '', password: '' };
    case 'ETCD':
      return { type, name: '', host: '', timeout: 'PT10S', username: '', password: '', securityProperties: { type: 'NONE' } };
    case 'REDIS':
    case 'NATS':
    case 'TARANTOOL':
      return { type, name: '', url: '', username: '', password: '' };
    default:
      // Not a family: the form holds nothing to send.
      return {};
  }
}
