// The broker record as the registration form holds it, and what every
// family's record goes through before the form shows it and before it is sent.
import type { Model } from '../../api/models';
import { removeEmpty } from '../clean';
import type { FamilyRegistration } from './registration';

/**
 * A broker record as the forms hold it: the interface's broker members and,
 * beside them, the family's own members, read and sent as they stand.
 */
export type BrokerRecord = Record<string, unknown> & Partial<Model<'BrokerDto'>>;

/**
 * The body of an add (`editing` false) or an update: `verified` goes, the
 * family makes its own changes, then every empty value goes, deeply.
 */
export function submitBody(values: BrokerRecord, editing: boolean, family: FamilyRegistration | undefined): BrokerRecord {
  let v: BrokerRecord = { ...values };
  delete v.verified;
  if (family?.submitValues) v = family.submitValues(v, editing);
  return (removeEmpty(v) ?? {}) as BrokerRecord;
}

/** The form's starting values for editing a stored broker: the answer's own members gone, then the family's changes. */
export function editValues(stored: BrokerRecord, family: FamilyRegistration | undefined): BrokerRecord {
  const v: BrokerRecord = structuredClone(stored);
  delete v.verified;
  delete v.enabled;
  delete v.lastError;
  delete v.warnings;
  return family?.editValues ? family.editValues(v) : v;
}

/** The form's starting values for a new broker of a family; nothing to send for a type that is none. */
export function newValues(family: FamilyRegistration | undefined): BrokerRecord {
  return family ? family.newValues() : {};
}
