// The registration form's checks, one list of problems per record, and the
// zod schema that hands them to the form.
//
// Secrets come back from the backend blanked; an edit that leaves a secret
// blank keeps the stored one. So when editing, a required secret may stay
// blank.
import { z } from '../../shared/zod';
import type { KeyOf } from '../../i18n';
import { filled } from '../../shared/clean';
import type { brokersTexts } from '../texts';
import type { BrokerRecord } from './submit';

export interface Problem {
  path: (string | number)[];
  message: KeyOf<typeof brokersTexts>;
}

/** Text keys of the problems (the form shows them translated). */
export const MESSAGES = {
  required: 'brokerForm.rules.required',
  truststoreLocation: 'brokerForm.rules.truststoreLocation',
  truststorePassword: 'brokerForm.rules.truststorePassword',
  keystoreLocation: 'brokerForm.rules.keystoreLocation',
  keystorePassword: 'brokerForm.rules.keystorePassword',
  mechanism: 'brokerForm.rules.mechanism',
  username: 'brokerForm.rules.username',
  password: 'brokerForm.rules.password',
  token: 'brokerForm.rules.token',
  port: 'brokerForm.rules.port',
  httpAddress: 'brokerForm.rules.httpAddress',
} as const satisfies Record<string, KeyOf<typeof brokersTexts>>;

/** Setting names that hold secrets (the backend blanks their values in its answers). */
export const isSecretName = (name: unknown): boolean =>
  typeof name === 'string' && /password|secret|token|keycertificate|privatekey|private\.key/i.test(name);

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const obj = (v: unknown): Record<string, unknown> => (isObj(v) ? v : {});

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

function kafkaProblems(v: BrokerRecord, editing: boolean): Problem[] {
  const out: Problem[] = [];
  if (!filled(v.bootstrapServers)) out.push({ path: ['bootstrapServers'], message: MESSAGES.required });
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
  for (const key of ['schemaRegistryProperties', 'ksqlDbProperties', 'kafkaConnectProperties']) {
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

function rabbitProblems(v: BrokerRecord): Problem[] {
  const out: Problem[] = [];
  if (!filled(v.host)) out.push({ path: ['host'], message: MESSAGES.required });
  const port = typeof v.port === 'string' && v.port.trim() !== '' ? Number(v.port) : v.port;
  if (port === undefined || port === null || port === '') out.push({ path: ['port'], message: MESSAGES.required });
  else if (typeof port !== 'number' || !Number.isInteger(port) || port < 1 || port > 65535) out.push({ path: ['port'], message: MESSAGES.port });
  if (!filled(v.vhost)) out.push({ path: ['vhost'], message: MESSAGES.required });
  if (filled(v.managementPluginUrl) && !/^https?:\/\/\S+$/i.test(String(v.managementPluginUrl).trim())) {
    out.push({ path: ['managementPluginUrl'], message: MESSAGES.httpAddress });
  }
  return out;
}

/** Every problem of a form record; none when it may be sent. */
export function brokerProblems(v: BrokerRecord, editing: boolean): Problem[] {
  const out: Problem[] = [];
  if (!filled(v.type)) out.push({ path: ['type'], message: MESSAGES.required });
  if (!filled(v.name)) out.push({ path: ['name'], message: MESSAGES.required });
  const need = (key: string, secret = false) => {
    if (!filled(v[key]) && !(secret && editing)) out.push({ path: [key], message: MESSAGES.required });
  };
  switch (v.type) {
    case 'KAFKA':
      out.push(...kafkaProblems(v, editing));
      break;
    case 'ARTEMIS':
      need('url');
      if (!filled(obj(v.securityProperties).protocol)) out.push({ path: ['securityProperties', 'protocol'], message: MESSAGES.required });
      break;
    case 'RABBITMQ':
      out.push(...rabbitProblems(v));
      break;
    case 'REDIS':
    case 'NATS':
      need('url');
      break;
    case 'TARANTOOL':
      need('url');
      need('username');
      need('password', true);
      break;
    case 'ETCD': {
      need('host');
      need('timeout');
      const s = obj(v.securityProperties);
      if (!filled(s.type)) out.push({ path: ['securityProperties', 'type'], message: MESSAGES.required });
      if (s.type === 'PROVIDED' && !filled(s.certificate)) out.push({ path: ['securityProperties', 'certificate'], message: MESSAGES.required });
      break;
    }
    default:
      break;
  }
  return out;
}

/** The schema the form validates with: any record, refined by brokerProblems. */
export function brokerSchema(editing: boolean) {
  return z.looseObject({}).superRefine((v, ctx) => {
    for (const p of brokerProblems(v as BrokerRecord, editing)) ctx.addIssue({ code: 'custom', path: p.path, message: p.message });
  });
}
