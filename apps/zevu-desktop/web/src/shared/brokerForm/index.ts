// The registration form's pieces every broker family's section and checks
// use; the drawer itself is the broker area's (src/brokers/BrokerDrawer.tsx).
export { NumberField, PairList, SelectField, SwitchField, TextAreaField, TextField } from './fields';
export { Credentials, NameField, opts, StoreFields, UrlSection, useSet } from './pieces';
export { credentialRows, maskJaas, maskUrlPassword, MASK, urlRows, type InfoRow } from './info';
export { editValues, newValues, submitBody, type BrokerRecord } from './record';
export { brokerProblems, brokerSchema, isSecretName, MESSAGES, obj, required, type Problem } from './rules';
export type { FamilyRegistration, RegistrationLoader, SectionProps } from './registration';
export { brokerFormTexts } from './texts';
