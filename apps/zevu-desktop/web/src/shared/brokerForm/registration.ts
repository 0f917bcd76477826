// What a broker family gives the registration drawer: its label in the type
// selector, the section of its own fields, the record a new broker starts
// from, how a stored record is edited and sent, the checks of its fields and
// the rows of a broker's information. The family's folder holds it; its
// manifest names the module (`family.register`), which loads with the drawer.
import type { ComponentType } from 'react';
import type { InfoRow } from './info';
import type { BrokerRecord } from './record';
import type { Problem } from './rules';

export interface SectionProps {
  /** a stored broker is edited: a blank secret keeps the stored one */
  editing: boolean;
}

export interface FamilyRegistration {
  /** the fields below the type selector (inside the drawer's form) */
  Section: ComponentType<SectionProps>;
  /** the record a new broker of the family starts from (its type included) */
  newValues: () => BrokerRecord;
  /** the form's starting values for a stored record (the frame's members already gone); as stored without it */
  editValues?: (stored: BrokerRecord) => BrokerRecord;
  /** the record sent, before every empty value goes; as the form holds it without it */
  submitValues?: (values: BrokerRecord, editing: boolean) => BrokerRecord;
  /** the problems of the family's own fields (the name and the type are checked for every family) */
  problems: (values: BrokerRecord, editing: boolean) => Problem[];
  /** the rows of a broker's information popover, in order */
  info: (record: BrokerRecord) => InfoRow[];
}

/** A family's registration module, loaded when the drawer opens. */
export type RegistrationLoader = () => Promise<{ default: FamilyRegistration }>;
