// The REST kind: a stored request of a collection, and the JSONPath of its
// answer that gives the value.
import { paramsTexts } from './texts';
import { useTexts } from '../i18n';
import { Input, Select } from 'antd';
import { useWatch, type UseFormReturn } from 'react-hook-form';
import { useCollections, useRequests } from './api';
import type { AnyValue } from './kinds';
import { Field } from './ValueDrawer';

export function RestEditor({ form, open }: { form: UseFormReturn<AnyValue>; open: boolean }) {
  const tp = useTexts(paramsTexts);
  const { control } = form;
  const collectionId = useWatch({ control, name: 'collectionId' });
  const collections = useCollections(open);
  const requests = useRequests(collectionId);
  return (
    <>
      <Field control={control} name="collectionId" label={tp('value.collection')}>
        {({ id, value, onChange }) => (
          <CollectionSelect
            id={id}
            value={value as number | undefined}
            loading={collections.isPending}
            options={(collections.data ?? []).map((c) => ({ value: c.id!, label: c.name ?? String(c.id) }))}
            empty={tp('value.noCollections')}
            onChange={(v) => {
              onChange(v);
              form.setValue('requestId', undefined, { shouldDirty: true, shouldValidate: true });
            }}
          />
        )}
      </Field>
      <Field control={control} name="requestId" label={tp('value.request')}>
        {({ id, value, onChange }) => (
          <CollectionSelect
            id={id}
            value={value as number | undefined}
            disabled={!collectionId}
            loading={!!collectionId && requests.isPending}
            options={(requests.data ?? []).map((r) => ({ value: (r as { id?: number }).id!, label: (r as { name?: string }).name ?? '' }))}
            empty={tp('value.noRequests')}
            onChange={onChange}
          />
        )}
      </Field>
      <Field control={control} name="jsonPath" label={tp('value.jsonPath')}>
        {({ id, value, onChange }) => <Input id={id} placeholder="$.data.id" value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
      </Field>
    </>
  );
}

function CollectionSelect(p: { id: string; value?: number; options: { value: number; label: string }[]; loading?: boolean; disabled?: boolean; empty: string; onChange: (v: number | undefined) => void }) {
  return (
    <Select<number>
      id={p.id}
      value={p.value}
      loading={p.loading}
      disabled={p.disabled}
      options={p.options}
      notFoundContent={p.empty}
      showSearch
      optionFilterProp="label"
      onChange={p.onChange}
      style={{ width: '100%' }}
    />
  );
}
