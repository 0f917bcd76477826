// Kafka's registration rules that do not depend on the page: what a
// protocol switch clears, the mTLS switch, the component blocks' security
// type, and the record the form starts from when editing.
//
// The interface description names only the protocol of Kafka's security
// settings and the type of a component's; the members below are the ones
// the backend reads beside them.
import type { Model } from '../../api/models';
import { filled } from '../../shared/clean';

export type SecurityProtocol = Model<'SecurityProtocol'>;
export const PROTOCOLS: readonly { value: SecurityProtocol; label: string }[] = [
  { value: 'PLAINTEXT', label: 'PLAINTEXT' },
  { value: 'SSL', label: 'SSL' },
  { value: 'SASL_PLAINTEXT', label: 'SASL PLAINTEXT' },
  { value: 'SASL_SSL', label: 'SASL SSL' },
];
export const SASL_MECHANISMS = ['GSSAPI', 'OAUTHBEARER', 'PLAIN', 'SCRAM-SHA-256', 'SCRAM-SHA-512'] as const;
export const TLS_PROTOCOLS = ['TLSv1', 'TLSv1.1', 'TLSv1.2', 'TLSv1.3'] as const;
export const CIPHER_SUITES = [
  'TLS_AES_128_GCM_SHA256', 'TLS_AES_256_GCM_SHA384', 'TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384',
  'TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256', 'TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384', 'TLS_RSA_WITH_AES_256_GCM_SHA384',
  'TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384', 'TLS_ECDH_RSA_WITH_AES_256_GCM_SHA384', 'TLS_DHE_RSA_WITH_AES_256_GCM_SHA384',
  'TLS_DHE_DSS_WITH_AES_256_GCM_SHA384', 'TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256', 'TLS_RSA_WITH_AES_128_GCM_SHA256',
  'TLS_ECDH_ECDSA_WITH_AES_128_GCM_SHA256', 'TLS_ECDH_RSA_WITH_AES_128_GCM_SHA256', 'TLS_DHE_RSA_WITH_AES_128_GCM_SHA256',
  'TLS_DHE_DSS_WITH_AES_128_GCM_SHA256', 'TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384', 'TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384',
  'TLS_RSA_WITH_AES_256_CBC_SHA256', 'TLS_ECDH_ECDSA_WITH_AES_256_CBC_SHA384', 'TLS_ECDH_RSA_WITH_AES_256_CBC_SHA384',
  'TLS_DHE_RSA_WITH_AES_256_CBC_SHA256', 'TLS_DHE_DSS_WITH_AES_256_CBC_SHA256', 'TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA',
  'TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA', 'TLS_RSA_WITH_AES_256_CBC_SHA', 'TLS_ECDH_ECDSA_WITH_AES_256_CBC_SHA',
  'TLS_ECDH_RSA_WITH_AES_256_CBC_SHA', 'TLS_DHE_RSA_WITH_AES_256_CBC_SHA', 'TLS_DHE_DSS_WITH_AES_256_CBC_SHA',
  'TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256', 'TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256', 'TLS_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA256', 'TLS_ECDH_RSA_WITH_AES_128_CBC_SHA256', 'TLS_DHE_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_DHE_DSS_WITH_AES_128_CBC_SHA256', 'TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA', 'TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA',
  'TLS_RSA_WITH_AES_128_CBC_SHA', 'TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA', 'TLS_ECDH_RSA_WITH_AES_128_CBC_SHA',
  'TLS_DHE_RSA_WITH_AES_128_CBC_SHA', 'TLS_DHE_DSS_WITH_AES_128_CBC_SHA',
] as const;

export const JAAS_PLACEHOLDER = 'org.apache.kafka.common.security.plain.PlainLoginModule required \nusername="" \npassword="";';

/** The SSL members of Kafka's security settings, at the top level or under `protocolSsl`. */
export interface SslFields {
  truststoreLocation?: string;
  truststorePassword?: string;
  mTls?: boolean;
  keystoreLocation?: string;
  keystorePassword?: string;
  keyPassword?: string;
  endpointIdentificationAlgorithm?: string;
  cipherSuites?: string[];
  protocols?: string[];
}

export interface KafkaSecurity extends SslFields {
  protocol?: SecurityProtocol;
  mechanismSasl?: string;
  config?: string;
  protocolSsl?: SslFields & { protocol?: string };
}

export const SSL_KEYS = [
  'truststoreLocation', 'truststorePassword', 'mTls', 'keystoreLocation', 'keystorePassword', 'keyPassword',
  'endpointIdentificationAlgorithm', 'cipherSuites', 'protocols',
] as const;
const SASL_KEYS = ['mechanismSasl', 'config'] as const;

function without<T extends object>(v: T, keys: readonly string[]): T {
  const out = { ...v } as Record<string, unknown>;
  for (const k of keys) delete out[k];
  return out as T;
}

/**
 * The security settings after the protocol changed to `next`: the members
 * that protocol does not use are gone. PLAINTEXT keeps none; SSL the SSL
 * members; SASL_PLAINTEXT the SASL members; SASL_SSL the SASL members and
 * `protocolSsl` (its top-level SSL members go).
 */
export function switchProtocol(current: KafkaSecurity | undefined, next: SecurityProtocol): KafkaSecurity {
  const s = { ...(current ?? {}) };
  let out: KafkaSecurity;
  switch (next) {
    case 'PLAINTEXT':
      out = without(s, [...SSL_KEYS, ...SASL_KEYS, 'protocolSsl']);
      break;
    case 'SSL':
      out = without(s, [...SASL_KEYS, 'protocolSsl']);
      break;
    case 'SASL_PLAINTEXT':
      out = without(s, [...SSL_KEYS, 'protocolSsl']);
      break;
    case 'SASL_SSL':
      out = without(s, SSL_KEYS);
      break;
  }
  out.protocol = next;
  if ((next === 'SASL_PLAINTEXT' || next === 'SASL_SSL') && !out.mechanismSasl) out.mechanismSasl = 'PLAIN';
  return out;
}

/** Where the mTLS switch of an SSL block starts: on when the flag says so, or, unset, when a keystore member is filled. */
export function mtlsStartsOn(block: Readonly<Record<string, unknown>>, flag: 'mTls' | 'mTLS' = 'mTls'): boolean {
  const v = block[flag];
  if (typeof v === 'boolean') return v;
  return filled(block.keystoreLocation) || filled(block.keystorePassword);
}

const KEYSTORE_KEYS = ['keystoreLocation', 'keystorePassword', 'keyPassword'] as const;

/**
 * The block after the mTLS switch was turned: off drops the keystore
 * members; on puts empty texts into the unset ones (so they show as
 * fields). `flag` is the block's own name of the switch.
 */
export function toggleMtls<T extends Record<string, unknown>>(block: T, on: boolean, flag: 'mTls' | 'mTLS' = 'mTls'): T {
  if (!on) return { ...without(block, KEYSTORE_KEYS), [flag]: false };
  const out: Record<string, unknown> = { ...block, [flag]: true };
  for (const k of KEYSTORE_KEYS) if (out[k] === undefined || out[k] === null) out[k] = '';
  return out as T;
}

// ---- Kafka component blocks (Schema Registry, ksqlDB, Kafka Connect) ----

export type ComponentAuth = Model<'KafkaAuthProperty'>;
export const COMPONENT_AUTH: readonly ComponentAuth[] = ['NO_AUTH', 'BASIC', 'BEARER', 'SSL'];

export interface ComponentSecurity {
  type?: ComponentAuth;
  username?: string;
  password?: string;
  token?: string;
  truststoreLocation?: string;
  truststorePassword?: string;
  mTLS?: boolean;
  keystoreLocation?: string;
  keystorePassword?: string;
  keyPassword?: string;
}

export interface ComponentBlock {
  url?: string;
  security?: ComponentSecurity;
  headers?: { key?: string; value?: string }[];
  forceDelete?: boolean;
}

export type ComponentKey = 'schemaRegistryProperties' | 'ksqlDbProperties' | 'kafkaConnectProperties';
export const COMPONENTS: readonly ComponentKey[] = ['schemaRegistryProperties', 'ksqlDbProperties', 'kafkaConnectProperties'];

const COMPONENT_SSL_KEYS = ['truststoreLocation', 'truststorePassword', 'mTLS', 'keystoreLocation', 'keystorePassword', 'keyPassword'] as const;
const AUTH_KEYS: Record<ComponentAuth, readonly string[]> = {
  NO_AUTH: [],
  BASIC: ['username', 'password'],
  BEARER: ['token'],
  SSL: COMPONENT_SSL_KEYS,
};

/** The security type a block starts with: its stored one, else what its filled members suggest. */
export function guessComponentAuth(s: ComponentSecurity | undefined): ComponentAuth {
  if (!s) return 'NO_AUTH';
  if (s.type && COMPONENT_AUTH.includes(s.type)) return s.type;
  if (COMPONENT_SSL_KEYS.some((k) => (k === 'mTLS' ? s.mTLS === true : filled(s[k])))) return 'SSL';
  if (filled(s.token)) return 'BEARER';
  if (filled(s.username) || filled(s.password)) return 'BASIC';
  return 'NO_AUTH';
}

/** The block's security after choosing `type`: the members of the other types are gone. */
export function chooseComponentAuth(s: ComponentSecurity | undefined, type: ComponentAuth): ComponentSecurity {
  const keep = new Set(AUTH_KEYS[type]);
  const out: Record<string, unknown> = { type };
  for (const [k, v] of Object.entries(s ?? {})) if (keep.has(k)) out[k] = v;
  return out as ComponentSecurity;
}

export function defaultComponent(key: ComponentKey): ComponentBlock {
  return key === 'schemaRegistryProperties'
    ? { url: '', security: { type: 'NO_AUTH' }, forceDelete: false }
    : { url: '', security: { type: 'NO_AUTH' } };
}

/** A block that holds nothing the user set: no address, no authentication (and no permanent deletion). */
export function isDefaultComponent(block: ComponentBlock | undefined): boolean {
  if (!block) return true;
  const noAuth = !block.security?.type || block.security.type === 'NO_AUTH';
  return !filled(block.url) && noAuth && !block.forceDelete && !(block.headers ?? []).some((h) => filled(h.key) || filled(h.value));
}
