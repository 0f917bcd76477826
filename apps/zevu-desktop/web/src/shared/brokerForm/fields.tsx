// Form fields of the registration drawer: the component kit's inputs bound
// to the form by name, each showing its problem once the user touched it.
//
// Secrets (passwords, keys) live only in password inputs: never in a
// title, a tooltip, the address or the page's storage.
import { isTextKey, useTexts } from '../../i18n';
import { FieldRow } from '../form';
import { sharedTexts } from '../texts';
import { brokerFormTexts } from './texts';
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Empty, Input, InputNumber, Select, Switch } from 'antd';
import type { ReactElement, ReactNode } from 'react';
import { useController, useFieldArray, useFormContext, type FieldValues } from 'react-hook-form';

interface Base {
  name: string;
  label: ReactNode;
  required?: boolean;
  disabled?: boolean;
}

function useField(name: string) {
  const { control, formState } = useFormContext<FieldValues>();
  const c = useController({ name, control });
  const t = useTexts(brokerFormTexts);
  const shown = c.fieldState.isTouched || c.fieldState.isDirty || formState.isSubmitted;
  const message = c.fieldState.error?.message;
  const help = shown && message ? (isTextKey(brokerFormTexts, message) ? t(message) : message) : undefined;
  return { ...c, help, submitting: formState.isSubmitting };
}

/** A field's row: its label names the control, whose id is the field's name. */
function Item({ label, required, help, children, name }: { label: ReactNode; required?: boolean; help?: string; children: ReactElement; name: string }) {
  return (
    <FieldRow id={name} label={label} required={required} help={help} data-field={name}>
      {children}
    </FieldRow>
  );
}

export function TextField({ name, label, required, disabled, placeholder, secret, keepHint, onValue }: Base & {
  placeholder?: string;
  /** a password or key: a password input that never reveals the text */
  secret?: boolean;
  /** editing: a blank secret keeps the stored one */
  keepHint?: boolean;
  onValue?: (v: string) => void;
}) {
  const { field, help, submitting } = useField(name);
  const t = useTexts(brokerFormTexts);
  const props = {
    id: name,
    name,
    value: typeof field.value === 'string' || typeof field.value === 'number' ? String(field.value) : '',
    onChange: (e: { target: { value: string } }) => {
      field.onChange(e.target.value);
      onValue?.(e.target.value);
    },
    onBlur: field.onBlur,
    disabled: disabled || submitting,
    placeholder: secret && keepHint ? t('brokerForm.keepSecret') : placeholder,
  };
  return (
    <Item label={label} required={required} help={help} name={name}>
      {secret ? <Input.Password {...props} autoComplete="new-password" visibilityToggle={false} /> : <Input {...props} autoComplete="off" />}
    </Item>
  );
}

export function TextAreaField({ name, label, required, disabled, placeholder, secret }: Base & { placeholder?: string; secret?: boolean }) {
  const { field, help, submitting } = useField(name);
  return (
    <Item label={label} required={required} help={help} name={name}>
      <Input.TextArea
        id={name}
        name={name}
        rows={4}
        style={{ minHeight: 100, maxHeight: 300, resize: 'vertical' }}
        value={typeof field.value === 'string' ? field.value : ''}
        onChange={(e) => field.onChange(e.target.value)}
        onBlur={field.onBlur}
        disabled={disabled || submitting}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        data-secret={secret ? 'true' : undefined}
      />
    </Item>
  );
}

export function NumberField({ name, label, required, disabled, min, max }: Base & { min?: number; max?: number }) {
  const { field, help, submitting } = useField(name);
  return (
    <Item label={label} required={required} help={help} name={name}>
      <InputNumber
        id={name}
        style={{ width: '100%' }}
        min={min}
        max={max}
        precision={0}
        value={typeof field.value === 'number' ? field.value : field.value === '' || field.value == null ? null : Number(field.value)}
        onChange={(v) => field.onChange(v === null ? '' : v)}
        onBlur={field.onBlur}
        disabled={disabled || submitting}
      />
    </Item>
  );
}

export function SelectField({ name, label, required, disabled, options, placeholder, multiple, onChoose }: Base & {
  options: readonly { value: string; label: ReactNode }[];
  placeholder?: string;
  multiple?: boolean;
  /** called instead of the plain change: the caller sets the form */
  onChoose?: (v: string) => void;
}) {
  const { field, help, submitting } = useField(name);
  return (
    <Item label={label} required={required} help={help} name={name}>
      <Select
        id={name}
        mode={multiple ? 'multiple' : undefined}
        allowClear={multiple}
        value={field.value ?? (multiple ? [] : undefined)}
        onChange={(v) => (onChoose ? onChoose(v as string) : field.onChange(v))}
        onBlur={field.onBlur}
        disabled={disabled || submitting}
        placeholder={placeholder}
        options={options.map((o) => ({ value: o.value, label: o.label }))}
        data-select={name}
        popupClassName={`zevu-select-${name.replace(/\./g, '-')}`}
      />
    </Item>
  );
}

export function SwitchField({ name, label, checked, onToggle, disabled }: Base & { checked: boolean; onToggle: (on: boolean) => void }) {
  const { formState } = useFormContext();
  return (
    <FieldRow id={name} label={label} data-field={name}>
      <Switch id={name} checked={checked} onChange={onToggle} disabled={disabled || formState.isSubmitting} />
    </FieldRow>
  );
}

/** A list of rows with two texts each (settings, headers), with add and delete. */
export function PairList({ name, label, first, second, secretSecond, keepHint }: {
  name: string;
  label: ReactNode;
  first: { key: string; label: ReactNode; placeholder?: string };
  second: { key: string; label: ReactNode; placeholder?: string };
  /** the second text is a secret for rows whose first names one */
  secretSecond?: (row: Record<string, unknown>) => boolean;
  keepHint?: boolean;
}) {
  const t = useTexts(brokerFormTexts);
  const s = useTexts(sharedTexts);
  const { control, watch, formState } = useFormContext<FieldValues>();
  const rows = useFieldArray({ control, name });
  const values = (watch(name) as Record<string, unknown>[] | undefined) ?? [];
  return (
    <div className="zevu-pair-list" data-list={name}>
      <div className="zevu-pair-list-head">
        <span className="zevu-pair-list-title">{label}</span>
        <Button size="small" icon={<PlusOutlined />} onClick={() => rows.append({ [first.key]: '', [second.key]: '' })} disabled={formState.isSubmitting}>
          {t('brokerForm.add')}
        </Button>
      </div>
      {rows.fields.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={s('common.noData')} />
      ) : (
        rows.fields.map((row, i) => (
          <div className="zevu-pair-row" key={row.id}>
            <TextField name={`${name}.${i}.${first.key}`} label={first.label} placeholder={first.placeholder} required />
            <TextField
              name={`${name}.${i}.${second.key}`}
              label={second.label}
              placeholder={second.placeholder}
              required
              secret={secretSecond?.(values[i] ?? {})}
              keepHint={keepHint}
            />
            <Button aria-label={t('brokerForm.deleteRow')} icon={<DeleteOutlined />} onClick={() => rows.remove(i)} disabled={formState.isSubmitting} />
          </div>
        ))
      )}
    </div>
  );
}
