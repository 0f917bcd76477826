// RabbitMQ's part of the registration drawer: its fields, the record a new
// broker starts from, its checks and the rows of its information.
import { useFormContext, type FieldValues } from 'react-hook-form';
import { useTexts } from '../i18n';
import {
  brokerFormTexts, credentialRows, Credentials, maskUrlPassword, MESSAGES, NameField, NumberField, required, SelectField, TextField,
  type BrokerRecord, type FamilyRegistration, type InfoRow, type Problem, type SectionProps,
} from '../shared/brokerForm';
import { filled } from '../shared/clean';

function RabbitSection({ editing }: SectionProps) {
  const t = useTexts(brokerFormTexts);
  const { setValue, getValues } = useFormContext<FieldValues>();
  return (
    <>
      <NameField />
      <SelectField
        name="scheme"
        label={t('brokerForm.scheme')}
        required
        options={[{ value: 'amqp', label: 'amqp' }, { value: 'amqps', label: 'amqps (TLS)' }]}
        onChoose={(v) => {
          // The standard port follows the scheme while the user kept the other standard one.
          const port = getValues('port');
          setValue('scheme', v, { shouldDirty: true, shouldValidate: true });
          if (port === 5672 || port === 5671 || port === '' || port == null) setValue('port', v === 'amqps' ? 5671 : 5672, { shouldDirty: true, shouldValidate: true });
        }}
      />
      <TextField name="host" label={t('brokerForm.host')} required placeholder="localhost" />
      <NumberField name="port" label={t('brokerForm.port')} required min={1} max={65535} />
      <TextField name="vhost" label={t('brokerForm.vhost')} required placeholder="/" />
      <TextField name="managementPluginUrl" label={t('brokerForm.managementUrl')} placeholder="http://localhost:15672" />
      <Credentials editing={editing} />
    </>
  );
}

function problems(v: BrokerRecord, editing: boolean): Problem[] {
  const out: Problem[] = [...required(v, editing, ['host'])];
  const port = typeof v.port === 'string' && v.port.trim() !== '' ? Number(v.port) : v.port;
  if (port === undefined || port === null || port === '') out.push({ path: ['port'], message: MESSAGES.required });
  else if (typeof port !== 'number' || !Number.isInteger(port) || port < 1 || port > 65535) out.push({ path: ['port'], message: MESSAGES.port });
  out.push(...required(v, editing, ['vhost']));
  if (filled(v.managementPluginUrl) && !/^https?:\/\/\S+$/i.test(String(v.managementPluginUrl).trim())) {
    out.push({ path: ['managementPluginUrl'], message: MESSAGES.httpAddress });
  }
  return out;
}

const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

const registration: FamilyRegistration = {
  Section: RabbitSection,
  newValues: () => ({ type: 'RABBITMQ', name: '', scheme: 'amqp', host: '', port: 5672, vhost: '/', managementPluginUrl: '', username: '', password: '' }),
  problems,
  info: (b) => {
    const out: InfoRow[] = [];
    const host = text(b.host);
    if (host) out.push({ label: 'brokerInfo.address', value: `${text(b.scheme) || 'amqp'}://${host}${text(b.port) ? `:${text(b.port)}` : ''}` });
    if (text(b.managementPluginUrl)) out.push({ label: 'brokerInfo.managementPlugin', value: maskUrlPassword(text(b.managementPluginUrl)) });
    if (text(b.vhost)) out.push({ label: 'brokerInfo.vhost', value: text(b.vhost) });
    return [...out, ...credentialRows(b)];
  },
};

export default registration;
