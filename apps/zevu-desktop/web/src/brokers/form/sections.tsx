// The family sections of the registration drawer.
import { isTextKey, useTexts } from '../../i18n';
import { brokersTexts } from '../texts';
import { FieldRow } from '../../shared/form';
import { UploadOutlined } from '@ant-design/icons';
import { Button, Tabs } from 'antd';
import { useRef, useState } from 'react';
import { useController, useFormContext, useWatch, type FieldValues } from 'react-hook-form';
import { useRoles } from '../../shared/auth';
import {
  chooseComponentAuth, CIPHER_SUITES, COMPONENT_AUTH, JAAS_PLACEHOLDER, mtlsStartsOn, PROTOCOLS, SASL_MECHANISMS, switchProtocol,
  TLS_PROTOCOLS, toggleMtls, type ComponentAuth, type ComponentKey, type KafkaSecurity, type SecurityProtocol,
} from './kafka';
import { isSecretName } from './rules';
import { NumberField, PairList, SelectField, SwitchField, TextAreaField, TextField } from './fields';

export interface SectionProps {
  editing: boolean;
}

const opts = (values: readonly string[]) => values.map((v) => ({ value: v, label: v }));

function useSet() {
  const { setValue, getValues, trigger } = useFormContext<FieldValues>();
  return (name: string, value: unknown) => {
    setValue(name, value, { shouldDirty: true, shouldTouch: false, shouldValidate: false });
    void trigger();
    return getValues();
  };
}

/** An SSL block: stores, mTLS switch and the TLS details (the last ones only for Kafka itself). */
function SslBlock({ at, flag, editing, details }: { at: string; flag: 'mTls' | 'mTLS'; editing: boolean; details: boolean }) {
  const t = useTexts(brokersTexts);
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  const block = (useWatch({ name: at }) as Record<string, unknown> | undefined) ?? {};
  const on = mtlsStartsOn(block, flag);
  return (
    <div className="zevu-ssl-block" data-block={at}>
      <TextField name={`${at}.truststoreLocation`} label="Truststore location" required />
      <TextField name={`${at}.truststorePassword`} label="Truststore password" required secret keepHint={editing} />
      <SwitchField
        name={`${at}.${flag}`}
        label={t('brokerForm.mtls')}
        checked={on}
        onToggle={(v) => set(at, toggleMtls((getValues(at) as Record<string, unknown>) ?? {}, v, flag))}
      />
      {on ? (
        <>
          <TextField name={`${at}.keystoreLocation`} label="Keystore location" required />
          <TextField name={`${at}.keystorePassword`} label="Keystore password" required secret keepHint={editing} />
          <TextField name={`${at}.keyPassword`} label="Key password" secret keepHint={editing} />
        </>
      ) : null}
      {details ? (
        <>
          <TextField name={`${at}.endpointIdentificationAlgorithm`} label="Endpoint identification algorithm" placeholder="https" />
          <SelectField name={`${at}.cipherSuites`} label={t('brokerForm.cipherSuites')} multiple options={opts(CIPHER_SUITES)} />
          <SelectField name={`${at}.protocols`} label={t('brokerForm.tlsProtocols')} multiple options={opts(TLS_PROTOCOLS)} />
        </>
      ) : null}
    </div>
  );
}

function SaslFields() {
  const t = useTexts(brokersTexts);
  return (
    <>
      <SelectField name="securityProperties.mechanismSasl" label={t('brokerForm.saslMechanism')} required options={opts(SASL_MECHANISMS)} />
      <TextAreaField name="securityProperties.config" label={t('brokerForm.saslConfig')} placeholder={JAAS_PLACEHOLDER} secret />
    </>
  );
}

function KafkaCommon({ editing }: SectionProps) {
  const t = useTexts(brokersTexts);
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  const protocol = (useWatch({ name: 'securityProperties.protocol' }) as SecurityProtocol | undefined) ?? 'PLAINTEXT';
  return (
    <>
      <TextField name="name" label={t('brokerForm.name')} required />
      <TextField name="bootstrapServers" label="Bootstrap servers" required placeholder="host1:9092,host2:9092" />
      <SelectField
        name="securityProperties.protocol"
        label={t('brokerForm.protocol')}
        required
        options={PROTOCOLS}
        onChoose={(v) => set('securityProperties', switchProtocol(getValues('securityProperties') as KafkaSecurity, v as SecurityProtocol))}
      />
      {protocol === 'SSL' ? <SslBlock at="securityProperties" flag="mTls" editing={editing} details /> : null}
      {protocol === 'SASL_PLAINTEXT' || protocol === 'SASL_SSL' ? <SaslFields /> : null}
      {protocol === 'SASL_SSL' ? <SslBlock at="securityProperties.protocolSsl" flag="mTls" editing={editing} details /> : null}
      <PairList
        name="additionalProperties"
        label={t('brokerForm.additional')}
        first={{ key: 'parameterName', label: t('brokerForm.parameter') }}
        second={{ key: 'parameterValue', label: t('brokerForm.value') }}
        secretSecond={(row) => isSecretName(row.parameterName)}
        keepHint={editing}
      />
    </>
  );
}

function ComponentTab({ at, editing }: { at: ComponentKey; editing: boolean }) {
  const t = useTexts(brokersTexts);
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  const type = (useWatch({ name: `${at}.security.type` }) as ComponentAuth | undefined) ?? 'NO_AUTH';
  return (
    <div data-component={at}>
      <TextField name={`${at}.url`} label="URL" placeholder="http://localhost:8081" />
      <SelectField
        name={`${at}.security.type`}
        label={t('brokerForm.security')}
        options={COMPONENT_AUTH.map((v) => ({ value: v, label: t(`brokerForm.auth.${v}`) }))}
        onChoose={(v) => set(`${at}.security`, chooseComponentAuth(getValues(`${at}.security`), v as ComponentAuth))}
      />
      {type === 'BASIC' ? (
        <>
          <TextField name={`${at}.security.username`} label={t('brokerForm.login')} required />
          <TextField name={`${at}.security.password`} label={t('brokerForm.password')} required secret keepHint={editing} />
        </>
      ) : null}
      {type === 'BEARER' ? <TextField name={`${at}.security.token`} label={t('brokerForm.token')} required secret keepHint={editing} /> : null}
      {type === 'SSL' ? <SslBlock at={`${at}.security`} flag="mTLS" editing={editing} details={false} /> : null}
      <PairList
        name={`${at}.headers`}
        label={t('brokerForm.headers')}
        first={{ key: 'key', label: t('brokerForm.headerName'), placeholder: 'X-Header' }}
        second={{ key: 'value', label: t('brokerForm.value') }}
        secretSecond={() => true}
        keepHint={editing}
      />
    </div>
  );
}

export function KafkaSection({ editing }: SectionProps) {
  const t = useTexts(brokersTexts);
  const roles = useRoles();
  const [tab, setTab] = useState('common');
  return (
    <Tabs
      activeKey={tab}
      onChange={setTab}
      items={[
        { key: 'common', label: t('brokerForm.tabs.common'), children: <KafkaCommon editing={editing} />, forceRender: true },
        {
          key: 'schemaRegistry', label: t('brokerForm.tabs.schemaRegistry'), disabled: !roles.can('canConnectSchemaRegistryKafkaBroker'),
          children: <ComponentTab at="schemaRegistryProperties" editing={editing} />,
        },
        {
          key: 'ksqlDb', label: t('brokerForm.tabs.ksqlDb'), disabled: !roles.can('canConnectKsqlDbKafkaBroker'),
          children: <ComponentTab at="ksqlDbProperties" editing={editing} />,
        },
        {
          key: 'kafkaConnect', label: t('brokerForm.tabs.kafkaConnect'), disabled: !roles.can('canConnectKafkaConnectKafkaBroker'),
          children: <ComponentTab at="kafkaConnectProperties" editing={editing} />,
        },
      ]}
    />
  );
}

function Credentials({ editing, required }: SectionProps & { required?: boolean }) {
  const t = useTexts(brokersTexts);
  return (
    <>
      <TextField name="username" label={t('brokerForm.username')} required={required} />
      <TextField name="password" label={t('brokerForm.password')} required={required} secret keepHint={editing} />
    </>
  );
}

export function ArtemisSection({ editing }: SectionProps) {
  const t = useTexts(brokersTexts);
  const protocol = useWatch({ name: 'securityProperties.protocol' }) as string | undefined;
  return (
    <>
      <TextField name="name" label={t('brokerForm.name')} required />
      <TextField name="url" label="URL" required placeholder="tcp://localhost:61616" />
      <Credentials editing={editing} />
      <TextField name="managementAddress" label={t('brokerForm.managementAddress')} placeholder="activemq.management" />
      <SelectField name="securityProperties.protocol" label={t('brokerForm.protocol')} required options={opts(['PLAINTEXT', 'SSL'])} />
      {protocol === 'SSL' ? (
        <>
          <TextField name="securityProperties.truststore.location" label="Truststore location" />
          <TextField name="securityProperties.truststore.password" label="Truststore password" secret keepHint={editing} />
          <TextField name="securityProperties.keystore.location" label="Keystore location" />
          <TextField name="securityProperties.keystore.password" label="Keystore password" secret keepHint={editing} />
        </>
      ) : null}
    </>
  );
}

export function RabbitSection({ editing }: SectionProps) {
  const t = useTexts(brokersTexts);
  const { setValue, getValues } = useFormContext<FieldValues>();
  return (
    <>
      <TextField name="name" label={t('brokerForm.name')} required />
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

export function UrlSection({ editing, placeholder, credentialsRequired }: SectionProps & { placeholder: string; credentialsRequired?: boolean }) {
  const t = useTexts(brokersTexts);
  return (
    <>
      <TextField name="name" label={t('brokerForm.name')} required />
      <TextField name="url" label="URL" required placeholder={placeholder} />
      <Credentials editing={editing} required={credentialsRequired} />
    </>
  );
}

/** A certificate read from a chosen file: the field keeps the file's content in Base64, never shown. */
function CertificateFile({ name, label, accept, required }: { name: string; label: string; accept: string; required?: boolean }) {
  const t = useTexts(brokersTexts);
  const { control, formState } = useFormContext<FieldValues>();
  const { field, fieldState } = useController({ name, control });
  const input = useRef<HTMLInputElement>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const message = fieldState.error?.message;
  const help = (fieldState.isTouched || fieldState.isDirty || formState.isSubmitted) && message ? (isTextKey(brokersTexts, message) ? t(message) : message) : undefined;
  const read = (file: File) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      field.onChange(url.slice(url.indexOf(',') + 1));
      field.onBlur();
      setChosen(file.name);
    };
    reader.readAsDataURL(file);
  };
  const has = typeof field.value === 'string' && field.value !== '';
  return (
    <FieldRow id={name} label={label} required={required} help={help} data-field={name}>
      <span>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        data-file={name}
        onChange={(e) => {
          const f = e.target.files?.[0];
          if (f) read(f);
          e.target.value = '';
        }}
      />
      <Button id={name} icon={<UploadOutlined />} onClick={() => input.current?.click()} disabled={formState.isSubmitting}>
        {chosen ?? (has ? t('brokerForm.fileStored') : t('brokerForm.chooseCertificate'))}
      </Button>
      {has ? (
        <Button type="link" style={{ marginLeft: 8 }} onClick={() => { field.onChange(''); setChosen(null); }}>
          {t('brokerForm.clearFile')}
        </Button>
      ) : null}
      </span>
    </FieldRow>
  );
}

export function EtcdSection({ editing }: SectionProps) {
  const t = useTexts(brokersTexts);
  const type = useWatch({ name: 'securityProperties.type' }) as string | undefined;
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  return (
    <>
      <TextField name="name" label={t('brokerForm.name')} required />
      <TextField name="host" label={t('brokerForm.host')} required placeholder="http://localhost:2379" />
      <TextField name="timeout" label={t('brokerForm.timeout')} required placeholder="PT10S" />
      <Credentials editing={editing} />
      <SelectField
        name="securityProperties.type"
        label={t('brokerForm.security')}
        required
        options={(['NONE', 'PROVIDED', 'LOCAL_STORAGE'] as const).map((v) => ({ value: v, label: t(`brokerForm.etcdSecurity.${v}`) }))}
        onChoose={(v) => {
          const s = (getValues('securityProperties') as Record<string, unknown>) ?? {};
          const keep = v === 'PROVIDED' ? ['certificate', 'keyCertificate', 'certificateAuthority'] : v === 'LOCAL_STORAGE' ? ['truststore', 'keystore'] : [];
          set('securityProperties', { type: v, ...Object.fromEntries(keep.filter((k) => k in s).map((k) => [k, s[k]])) });
        }}
      />
      {type === 'PROVIDED' ? (
        <>
          <CertificateFile name="securityProperties.certificate" label={t('brokerForm.certificate')} accept=".crt" required />
          <CertificateFile name="securityProperties.keyCertificate" label={t('brokerForm.keyCertificate')} accept=".key" />
          <CertificateFile name="securityProperties.certificateAuthority" label={t('brokerForm.certificateAuthority')} accept=".crt" />
        </>
      ) : null}
      {type === 'LOCAL_STORAGE' ? (
        <>
          <TextField name="securityProperties.truststore.location" label="Truststore location" />
          <TextField name="securityProperties.truststore.password" label="Truststore password" secret keepHint={editing} />
          <TextField name="securityProperties.keystore.location" label="Keystore location" />
          <TextField name="securityProperties.keystore.password" label="Keystore password" secret keepHint={editing} />
        </>
      ) : null}
    </>
  );
}

export function FamilySection({ type, editing }: SectionProps & { type: string }) {
  switch (type) {
    case 'KAFKA':
      return <KafkaSection editing={editing} />;
    case 'ARTEMIS':
      return <ArtemisSection editing={editing} />;
    case 'RABBITMQ':
      return <RabbitSection editing={editing} />;
    case 'REDIS':
      return <UrlSection editing={editing} placeholder="redis://localhost:6379" />;
    case 'NATS':
      return <UrlSection editing={editing} placeholder="nats://localhost:4222" />;
    case 'TARANTOOL':
      return <UrlSection editing={editing} placeholder="localhost:3301" credentialsRequired />;
    case 'ETCD':
      return <EtcdSection editing={editing} />;
    default:
      return null;
  }
}
