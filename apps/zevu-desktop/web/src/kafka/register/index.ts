// Kafka's part of the registration drawer: its section, the record a new
// cluster starts from, how a stored one is edited and sent, its checks and
// the rows of its information.
import {
  isSecretName, MASK, maskJaas, MESSAGES, obj, required, type BrokerRecord, type FamilyRegistration, type InfoRow, type Problem,
} from '../../shared/brokerForm';
import { filled } from '../../shared/clean';
import { KafkaSection } from './Section';
import {
  COMPONENTS, defaultComponent, guessComponentAuth, isDefaultComponent, SSL_KEYS, type ComponentBlock, type KafkaSecurity, type SslFields,
} from './security';

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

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
 * What a send changes: the component blocks equal to their default go,
 * `protocolSsl` gets protocol SSL under SASL_SSL and, when editing, the
 * JAAS text is made one line.
 */
function submitValues(values: BrokerRecord, editing: boolean): BrokerRecord {
  const v: BrokerRecord = { ...values };
  for (const key of COMPONENTS) if (isDefaultComponent(v[key] as ComponentBlock | undefined)) delete v[key];
  if (isObj(v.securityProperties)) {
    let s = withSaslSslMembers(v.securityProperties as KafkaSecurity);
    if (editing && typeof s.config === 'string') s = { ...s, config: oneLineConfig(s.config) };
    v.securityProperties = s;
  }
  return v;
}

function sslFrom(s: Record<string, unknown>): SslFields {
  const out: Record<string, unknown> = {};
  for (const k of SSL_KEYS) if (s[k] !== undefined) out[k] = s[k];
  return out as SslFields;
}

/**
 * The form's starting values for a stored cluster: each component block
 * present (empty with NO_AUTH when missing, its security type guessed when
 * unset), the SASL mechanism PLAIN when unset, and under SASL_SSL the SSL
 * members read into `protocolSsl` when the record keeps them beside the
 * SASL members.
 */
function editValues(stored: BrokerRecord): BrokerRecord {
  const v: BrokerRecord = { ...stored };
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

function sslProblems(block: Record<string, unknown>, at: (string | number)[], editing: boolean, flag: 'mTls' | 'mTLS'): Problem[] {
  const out: Problem[] = [];
  const need = (key: string, message: Problem['message'], secret = false) => {
    if (!filled(block[key]) && !(secret && editing)) out.push({ path: [...at, key], message });
  };
  need('truststoreLocation', MESSAGES.truststoreLocation);
  need('truststorePassword', MESSAGES.truststorePassword, true);
  // The keystore members are checked while they are fields, that is while mTLS is on.
  if (block[flag] === true) {
    need('keystoreLocation', MESSAGES.keystoreLocation);
    need('keystorePassword', MESSAGES.keystorePassword, true);
  }
  return out;
}

function headerProblems(headers: unknown, at: (string | number)[], editing: boolean): Problem[] {
  if (!Array.isArray(headers)) return [];
  const out: Problem[] = [];
  headers.forEach((h, i) => {
    const row = obj(h);
    if (!filled(row.key)) out.push({ path: [...at, i, 'key'], message: MESSAGES.required });
    if (!filled(row.value) && !editing) out.push({ path: [...at, i, 'value'], message: MESSAGES.required });
  });
  return out;
}

function problems(v: BrokerRecord, editing: boolean): Problem[] {
  const out: Problem[] = [...required(v, editing, ['bootstrapServers'])];
  const s = obj(v.securityProperties);
  const protocol = s.protocol ?? 'PLAINTEXT';
  if (protocol === 'SSL') out.push(...sslProblems(s, ['securityProperties'], editing, 'mTls'));
  if (protocol === 'SASL_PLAINTEXT' || protocol === 'SASL_SSL') {
    if (!filled(s.mechanismSasl)) out.push({ path: ['securityProperties', 'mechanismSasl'], message: MESSAGES.mechanism });
  }
  if (protocol === 'SASL_SSL') out.push(...sslProblems(obj(s.protocolSsl), ['securityProperties', 'protocolSsl'], editing, 'mTls'));
  if (Array.isArray(v.additionalProperties)) {
    v.additionalProperties.forEach((p, i) => {
      const row = obj(p);
      if (!filled(row.parameterName)) out.push({ path: ['additionalProperties', i, 'parameterName'], message: MESSAGES.required });
      if (!filled(row.parameterValue) && !(editing && isSecretName(row.parameterName))) {
        out.push({ path: ['additionalProperties', i, 'parameterValue'], message: MESSAGES.required });
      }
    });
  }
  for (const key of COMPONENTS) {
    const block = obj(v[key]);
    const sec = obj(block.security);
    const at = [key, 'security'];
    if (sec.type === 'BASIC') {
      if (!filled(sec.username)) out.push({ path: [...at, 'username'], message: MESSAGES.username });
      if (!filled(sec.password) && !editing) out.push({ path: [...at, 'password'], message: MESSAGES.password });
    } else if (sec.type === 'BEARER') {
      if (!filled(sec.token) && !editing) out.push({ path: [...at, 'token'], message: MESSAGES.token });
    } else if (sec.type === 'SSL') {
      out.push(...sslProblems(sec, at, editing, 'mTLS'));
    }
    out.push(...headerProblems(block.headers, [key, 'headers'], editing));
  }
  return out;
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

function info(b: BrokerRecord): InfoRow[] {
  const out: InfoRow[] = [];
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
  return out;
}

const registration: FamilyRegistration = {
  Section: KafkaSection,
  newValues: () => ({
    type: 'KAFKA', name: '', bootstrapServers: '', securityProperties: { protocol: 'PLAINTEXT' }, additionalProperties: [],
    schemaRegistryProperties: defaultComponent('schemaRegistryProperties'),
    ksqlDbProperties: defaultComponent('ksqlDbProperties'),
    kafkaConnectProperties: defaultComponent('kafkaConnectProperties'),
  }),
  editValues,
  submitValues,
  problems,
  info,
};

export default registration;
