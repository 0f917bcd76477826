// The registration form's checks: one list of problems per record (the
// name and the type of every family, then the family's own fields), and the
// zod schema that hands them to the form.
//
// Secrets come back from the backend blanked; an edit that leaves a secret
// blank keeps the stored one. So when editing, a required secret may stay
// blank.
import type { KeyOf } from '../../i18n';
import { filled } from '../clean';
import { z } from '../zod';
import type { BrokerRecord } from './record';
import type { FamilyRegistration } from './registration';
import type { brokerFormTexts } from './texts';

export interface Problem {
  path: (string | number)[];
  message: KeyOf<typeof brokerFormTexts>;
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
} as const satisfies Record<string, KeyOf<typeof brokerFormTexts>>;

/** Setting names that hold secrets (the backend blanks their values in its answers). */
export const isSecretName = (name: unknown): boolean =>
  typeof name === 'string' && /password|secret|token|keycertificate|privatekey|private\.key/i.test(name);

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const obj = (v: unknown): Record<string, unknown> => (isObj(v) ? v : {});

/** "Обязательное поле" for each member of the record left blank (a secret may stay blank when editing). */
export function required(v: BrokerRecord, editing: boolean, keys: readonly string[], secrets: readonly string[] = []): Problem[] {
  const out: Problem[] = [];
  for (const key of keys) if (!filled(v[key])) out.push({ path: [key], message: MESSAGES.required });
  for (const key of secrets) if (!filled(v[key]) && !editing) out.push({ path: [key], message: MESSAGES.required });
  return out;
}

/** Every problem of a form record; none when it may be sent. */
export function brokerProblems(v: BrokerRecord, editing: boolean, family: FamilyRegistration | undefined): Problem[] {
  const out: Problem[] = [];
  if (!filled(v.type)) out.push({ path: ['type'], message: MESSAGES.required });
  if (!filled(v.name)) out.push({ path: ['name'], message: MESSAGES.required });
  if (family) out.push(...family.problems(v, editing));
  return out;
}

/** The schema the form validates with: any record, refined by brokerProblems. */
export function brokerSchema(editing: boolean, family: (type: unknown) => FamilyRegistration | undefined) {
  return z.looseObject({}).superRefine((v, ctx) => {
    for (const p of brokerProblems(v as BrokerRecord, editing, family(v.type))) ctx.addIssue({ code: 'custom', path: p.path, message: p.message });
  });
}
