// Artemis's part of the registration drawer: its fields, the record a new
// broker starts from, its checks and the rows of its information.
import { useWatch } from 'react-hook-form';
import { useTexts } from '../i18n';
import {
  brokerFormTexts, credentialRows, Credentials, maskUrlPassword, MESSAGES, NameField, obj, opts, required, SelectField, StoreFields, TextField,
  type FamilyRegistration, type InfoRow, type SectionProps,
} from '../shared/brokerForm';
import { filled } from '../shared/clean';

function ArtemisSection({ editing }: SectionProps) {
  const t = useTexts(brokerFormTexts);
  const protocol = useWatch({ name: 'securityProperties.protocol' }) as string | undefined;
  return (
    <>
      <NameField />
      <TextField name="url" label="URL" required placeholder="tcp://localhost:61616" />
      <Credentials editing={editing} />
      <TextField name="managementAddress" label={t('brokerForm.managementAddress')} placeholder="activemq.management" />
      <SelectField name="securityProperties.protocol" label={t('brokerForm.protocol')} required options={opts(['PLAINTEXT', 'SSL'])} />
      {protocol === 'SSL' ? <StoreFields at="securityProperties" editing={editing} /> : null}
    </>
  );
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

const registration: FamilyRegistration = {
  Section: ArtemisSection,
  newValues: () => ({ type: 'ARTEMIS', name: '', url: '', username: '', password: '', managementAddress: '', securityProperties: { protocol: 'PLAINTEXT' } }),
  problems: (v, editing) => [
    ...required(v, editing, ['url']),
    ...(filled(obj(v.securityProperties).protocol) ? [] : [{ path: ['securityProperties', 'protocol'], message: MESSAGES.required }]),
  ],
  info: (b) => {
    const out: InfoRow[] = [];
    if (text(b.managementAddress)) out.push({ label: 'brokerInfo.managementAddress', value: text(b.managementAddress) });
    if (text(b.url)) out.push({ label: 'brokerInfo.url', value: maskUrlPassword(text(b.url)) });
    return [...out, ...credentialRows(b)];
  },
};

export default registration;
