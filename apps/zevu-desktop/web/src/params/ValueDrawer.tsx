// The editor of one parameter value ("Изменить значение …"): the kind, then
// the fields of that kind. "Сохранить" is enabled once the value is changed
// and valid, and closes the drawer.
import { zodResolver } from '@hookform/resolvers/zod';
import { DatePicker, Drawer, Form, Input, InputNumber, Select, TimePicker } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, type ReactNode } from 'react';
import { Controller, useForm, useWatch, type Control, type UseFormReturn } from 'react-hook-form';
import { z } from '../shared/zod';
import { textOf, useTexts } from '../i18n';
import { DrawerFooter } from '../shared/DrawerFooter';
import { ExcelEditor } from './ExcelEditor';
import { emptyValue, valueProblems, type AnyValue, type ParamType } from './kinds';
import { RestEditor } from './RestEditor';
import { TypeSelect } from './TypeSelect';
import { paramsTexts, type ParamsKey } from './texts';

const schema = z.custom<AnyValue>().superRefine((v, ctx) => {
  for (const p of valueProblems(v)) ctx.addIssue({ code: 'custom', path: [p.field], message: textOf(paramsTexts)(p.key as ParamsKey, p.values) });
});

export interface ValueDrawerProps {
  open: boolean;
  paramKey: string;
  /** the value as the form holds it (date bounds as Dates) */
  value: AnyValue | undefined;
  /** global parameters: every kind but DEFAULT */
  global?: boolean;
  onSave: (v: AnyValue) => void;
  onClose: () => void;
}

type FieldProps = { control: Control<AnyValue>; name: keyof AnyValue & string; label: string; children: (f: { id: string; value: unknown; onChange: (v: unknown) => void }) => ReactNode; tooltip?: string };

/** One labelled field of the form, its check message below it. */
export function Field({ control, name, label, children, tooltip }: FieldProps) {
  const id = `param-value-${name}`;
  return (
    <Controller
      control={control}
      name={name}
      render={({ field, fieldState }) => (
        <Form.Item label={label} htmlFor={id} tooltip={tooltip} validateStatus={fieldState.error ? 'error' : undefined} help={fieldState.error?.message}>
          {children({ id, value: field.value, onChange: field.onChange })}
        </Form.Item>
      )}
    />
  );
}

const toDayjs = (v: unknown): Dayjs | null => (v instanceof Date ? dayjs(v) : v ? dayjs(String(v)) : null);

function DateRange({ control, type }: { control: Control<AnyValue>; type: ParamType }) {
  const tp = useTexts(paramsTexts);
  const from = toDayjs(useWatch({ control, name: 'from' }));
  const to = toDayjs(useWatch({ control, name: 'to' }));
  const unit = type === 'RANDOM_DATE' ? 'day' : 'second';
  const picker = (id: string, value: unknown, onChange: (v: unknown) => void, bound: (d: Dayjs) => boolean) =>
    type === 'RANDOM_TIME' ? (
      <TimePicker id={id} style={{ width: '100%' }} value={toDayjs(value)} onChange={(d) => onChange(d ? d.toDate() : undefined)} />
    ) : (
      <DatePicker
        id={id}
        style={{ width: '100%' }}
        showTime={type === 'RANDOM_DATE_TIME'}
        value={toDayjs(value)}
        disabledDate={bound}
        onChange={(d) => onChange(d ? d.toDate() : undefined)}
      />
    );
  return (
    <>
      <Field control={control} name="format" label={tp('value.format')}>
        {({ id, value, onChange }) => <Input id={id} value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
      </Field>
      <Field control={control} name="from" label={tp('value.dateFrom')}>
        {({ id, value, onChange }) => picker(id, value, onChange, (d) => !!to && d.isAfter(to, unit))}
      </Field>
      <Field control={control} name="to" label={tp('value.dateTo')}>
        {({ id, value, onChange }) => picker(id, value, onChange, (d) => !!from && d.isBefore(from, unit))}
      </Field>
    </>
  );
}

function KindFields({ form, type, open }: { form: UseFormReturn<AnyValue>; type: ParamType; open: boolean }) {
  const tp = useTexts(paramsTexts);
  const { control } = form;
  const text = (name: 'value' | 'format', label: string, placeholder?: string) => (
    <Field control={control} name={name} label={label}>
      {({ id, value, onChange }) => <Input id={id} placeholder={placeholder} value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
    </Field>
  );
  const number = (name: 'length' | 'from' | 'to' | 'precision' | 'scale', label: string, min?: number) => (
    <Field control={control} name={name} label={label}>
      {({ id, value, onChange }) => (
        <InputNumber id={id} style={{ width: '100%' }} min={min} precision={0} value={value as number | null} onChange={(v) => onChange(v ?? undefined)} />
      )}
    </Field>
  );
  switch (type) {
    case 'DEFAULT':
    case 'STRING':
    case 'RANDOM_REGEXP':
      return text('value', tp('value.value'));
    case 'CURRENT_DATE':
      return text('value', tp('value.format'), 'yyyy-MM-dd');
    case 'CURRENT_DATE_TIME':
      return text('value', tp('value.format'), 'yyyy-MM-dd hh:mm:ss');
    case 'RANDOM_STRING':
      return number('length', tp('value.length'), 1);
    case 'RANDOM_LONG':
      return (
        <>
          {number('from', tp('value.from'))}
          {number('to', tp('value.to'))}
        </>
      );
    case 'RANDOM_NUMERIC':
      return (
        <>
          {number('precision', tp('value.precision'))}
          {number('scale', tp('value.scale'))}
        </>
      );
    case 'RANDOM_DATE':
    case 'RANDOM_TIME':
    case 'RANDOM_DATE_TIME':
      return <DateRange control={control} type={type} />;
    case 'RANDOM_DICTIONARY':
      return (
        <Field control={control} name="dictionary" label={tp('value.dictionary')}>
          {({ id, value, onChange }) => (
            <Select id={id} mode="tags" tokenSeparators={[';']} open={false} value={(value as string[]) ?? []} onChange={(v) => onChange(v.filter((e) => e.trim() !== ''))} />
          )}
        </Field>
      );
    case 'REST':
      return <RestEditor form={form} open={open} />;
    case 'EXCEL':
      return <ExcelEditor form={form} open={open} />;
    default:
      return null;
  }
}

export function ValueDrawer({ open, paramKey, value, global, onSave, onClose }: ValueDrawerProps) {
  const tp = useTexts(paramsTexts);
  const start = value ?? (global ? emptyValue('STRING') : emptyValue('DEFAULT'));
  const form = useForm<AnyValue>({ resolver: zodResolver(schema), mode: 'onChange', defaultValues: start });
  const { control, formState } = form;
  const type = useWatch({ control, name: 'type' }) as ParamType;

  useEffect(() => {
    if (open) form.reset(value ?? (global ? emptyValue('STRING') : emptyValue('DEFAULT')));
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  // Every change checks the whole value: a rule between two fields (from
  // and to) shows at its field whichever of them changed.
  useEffect(() => {
    if (!open) return;
    void form.trigger();
    const sub = form.watch(() => void form.trigger());
    return () => sub.unsubscribe();
  }, [open, type, form]);

  const changeType = (ty: ParamType) => {
    form.reset(emptyValue(ty), { keepDefaultValues: true });
    void form.trigger();
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={tp('value.title', { key: paramKey })}
      width={480}
      destroyOnHidden
      className="zevu-param-value-drawer"
      footer={<DrawerFooter end cancel={tp('value.cancel')} onCancel={onClose} submit={tp('value.save')} onSubmit={form.handleSubmit((v) => onSave(v))} disabled={!formState.isDirty || !formState.isValid} />}
    >
      <Form layout="vertical" component="div">
        <Form.Item label={tp('value.type')} htmlFor="param-value-type">
          <TypeSelect id="param-value-type" value={type} onChange={changeType} global={global} />
        </Form.Item>
        <KindFields form={form} type={type} open={open} />
      </Form>
    </Drawer>
  );
}
