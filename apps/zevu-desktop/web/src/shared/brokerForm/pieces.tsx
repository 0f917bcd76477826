// Pieces several families' sections of the registration drawer share.
import { useFormContext, type FieldValues } from 'react-hook-form';
import { useTexts } from '../../i18n';
import { TextField } from './fields';
import type { SectionProps } from './registration';
import { brokerFormTexts } from './texts';

/** Options of a select whose values are their labels. */
export const opts = (values: readonly string[]) => values.map((v) => ({ value: v, label: v }));

/** Sets a member of the form (dirty, checked again) and gives the values after it. */
export function useSet() {
  const { setValue, getValues, trigger } = useFormContext<FieldValues>();
  return (name: string, value: unknown) => {
    setValue(name, value, { shouldDirty: true, shouldTouch: false, shouldValidate: false });
    void trigger();
    return getValues();
  };
}

/** The broker's name, the first field of every section. */
export function NameField() {
  const t = useTexts(brokerFormTexts);
  return <TextField name="name" label={t('brokerForm.name')} required />;
}

export function Credentials({ editing, required }: SectionProps & { required?: boolean }) {
  const t = useTexts(brokerFormTexts);
  return (
    <>
      <TextField name="username" label={t('brokerForm.username')} required={required} />
      <TextField name="password" label={t('brokerForm.password')} required={required} secret keepHint={editing} />
    </>
  );
}

/** A family reached by one URL and credentials. */
export function UrlSection({ editing, placeholder, credentialsRequired }: SectionProps & { placeholder: string; credentialsRequired?: boolean }) {
  return (
    <>
      <NameField />
      <TextField name="url" label="URL" required placeholder={placeholder} />
      <Credentials editing={editing} required={credentialsRequired} />
    </>
  );
}

/** The trust store and the key store named by their files (below `at`). */
export function StoreFields({ at, editing }: SectionProps & { at: string }) {
  return (
    <>
      <TextField name={`${at}.truststore.location`} label="Truststore location" />
      <TextField name={`${at}.truststore.password`} label="Truststore password" secret keepHint={editing} />
      <TextField name={`${at}.keystore.location`} label="Keystore location" />
      <TextField name={`${at}.keystore.password`} label="Keystore password" secret keepHint={editing} />
    </>
  );
}
