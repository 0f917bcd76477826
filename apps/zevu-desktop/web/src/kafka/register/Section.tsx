// Kafka's fields of the registration drawer: the cluster's own settings and
// one tab per component (Schema Registry, ksqlDB, Kafka Connect).
import { Tabs } from 'antd';
import { useState } from 'react';
import { useFormContext, useWatch, type FieldValues } from 'react-hook-form';
import { useTexts } from '../../i18n';
import { useRoles } from '../../shared/auth';
import {
  brokerFormTexts, isSecretName, NameField, opts, PairList, SelectField, SwitchField, TextAreaField, TextField, useSet, type SectionProps,
} from '../../shared/brokerForm';
import {
  chooseComponentAuth, CIPHER_SUITES, COMPONENT_AUTH, JAAS_PLACEHOLDER, mtlsStartsOn, PROTOCOLS, SASL_MECHANISMS, switchProtocol,
  TLS_PROTOCOLS, toggleMtls, type ComponentAuth, type ComponentKey, type KafkaSecurity, type SecurityProtocol,
} from './security';

/** An SSL block: stores, mTLS switch and the TLS details (the last ones only for Kafka itself). */
function SslBlock({ at, flag, editing, details }: { at: string; flag: 'mTls' | 'mTLS'; editing: boolean; details: boolean }) {
  const t = useTexts(brokerFormTexts);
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
  const t = useTexts(brokerFormTexts);
  return (
    <>
      <SelectField name="securityProperties.mechanismSasl" label={t('brokerForm.saslMechanism')} required options={opts(SASL_MECHANISMS)} />
      <TextAreaField name="securityProperties.config" label={t('brokerForm.saslConfig')} placeholder={JAAS_PLACEHOLDER} secret />
    </>
  );
}

function KafkaCommon({ editing }: SectionProps) {
  const t = useTexts(brokerFormTexts);
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  const protocol = (useWatch({ name: 'securityProperties.protocol' }) as SecurityProtocol | undefined) ?? 'PLAINTEXT';
  return (
    <>
      <NameField />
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
  const t = useTexts(brokerFormTexts);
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
  const t = useTexts(brokerFormTexts);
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
