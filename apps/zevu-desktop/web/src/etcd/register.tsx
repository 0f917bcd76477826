// etcd's part of the registration drawer: the host, the time-out, the
// credentials and the security (certificates read from files, or key stores).
import { UploadOutlined } from '@ant-design/icons';
import { Button } from 'antd';
import { useRef, useState } from 'react';
import { useController, useFormContext, useWatch, type FieldValues } from 'react-hook-form';
import { isTextKey, useTexts } from '../i18n';
import {
  brokerFormTexts, Credentials, MESSAGES, NameField, obj, required, SelectField, StoreFields, TextField, useSet,
  type BrokerRecord, type FamilyRegistration, type Problem, type SectionProps,
} from '../shared/brokerForm';
import { filled } from '../shared/clean';
import { FieldRow } from '../shared/form';

/** A certificate read from a chosen file: the field keeps the file's content in Base64, never shown. */
function CertificateFile({ name, label, accept, required }: { name: string; label: string; accept: string; required?: boolean }) {
  const t = useTexts(brokerFormTexts);
  const { control, formState } = useFormContext<FieldValues>();
  const { field, fieldState } = useController({ name, control });
  const input = useRef<HTMLInputElement>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const message = fieldState.error?.message;
  const help = (fieldState.isTouched || fieldState.isDirty || formState.isSubmitted) && message ? (isTextKey(brokerFormTexts, message) ? t(message) : message) : undefined;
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

function EtcdSection({ editing }: SectionProps) {
  const t = useTexts(brokerFormTexts);
  const type = useWatch({ name: 'securityProperties.type' }) as string | undefined;
  const { getValues } = useFormContext<FieldValues>();
  const set = useSet();
  return (
    <>
      <NameField />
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
      {type === 'LOCAL_STORAGE' ? <StoreFields at="securityProperties" editing={editing} /> : null}
    </>
  );
}

function problems(v: BrokerRecord, editing: boolean): Problem[] {
  const out = required(v, editing, ['host', 'timeout']);
  const s = obj(v.securityProperties);
  if (!filled(s.type)) out.push({ path: ['securityProperties', 'type'], message: MESSAGES.required });
  if (s.type === 'PROVIDED' && !filled(s.certificate)) out.push({ path: ['securityProperties', 'certificate'], message: MESSAGES.required });
  return out;
}

const registration: FamilyRegistration = {
  Section: EtcdSection,
  newValues: () => ({ type: 'ETCD', name: '', host: '', timeout: 'PT10S', username: '', password: '', securityProperties: { type: 'NONE' } }),
  problems,
  info: (b) => (typeof b.host === 'string' && b.host ? [{ label: 'brokerInfo.host', value: b.host }] : []),
};

export default registration;
