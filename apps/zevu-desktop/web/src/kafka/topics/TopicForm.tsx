// The topic form, for a new topic and for a topic's settings ("edit"),
// with the danger zone of an edit.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { zodResolver } from '@hookform/resolvers/zod';
import { Alert, Button, Form, Input, Select, Space } from 'antd';
import { useState, type ReactElement, type ReactNode } from 'react';
import { Controller, useFieldArray, useForm, type Control, type FieldPath } from 'react-hook-form';
import { increaseTopicPartitions } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { isTextKey, useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { kafkaTexts } from '../texts';
import { useRefreshTopics } from './actions';
import {
  checkPartitionIncrease, choosableNames, defaultOf, GB, humanDuration, POLICIES, RETENTION_BYTES, RETENTION_MS, topicSchema, type TopicFormValues,
} from './topicForm';

type Mode = 'create' | 'edit';

function Field({
  control, name, label, required, children,
}: {
  control: Control<TopicFormValues>;
  name: FieldPath<TopicFormValues>;
  label: ReactNode;
  required?: boolean;
  children: (field: { value: string; onChange: (v: string) => void; onBlur: () => void; id: string }) => ReactElement;
}) {
  const t = useTexts(kafkaTexts);
  return (
    <Controller
      control={control}
      name={name}
      render={({ field, fieldState, formState }) => {
        const shown = fieldState.isTouched || formState.isSubmitted;
        const message = fieldState.error?.message;
        const help = shown && message ? (isTextKey(kafkaTexts, message) ? t(message) : message) : undefined;
        return (
          <FieldRow id={name} label={label} required={required} help={help} data-field={name}>
            {children({ value: typeof field.value === 'string' ? field.value : '', onChange: field.onChange, onBlur: field.onBlur, id: name })}
          </FieldRow>
        );
      }}
    />
  );
}

function ExtraParams({ control, configs, watchExtra }: { control: Control<TopicFormValues>; configs?: readonly Model<'TopicConfig'>[]; watchExtra: TopicFormValues['extra'] }) {
  const t = useTexts(kafkaTexts);
  const rows = useFieldArray({ control, name: 'extra' });
  const used = watchExtra.map((e) => e.name);
  return (
    <div className="zevu-kafka-extra">
      <h4>{t('form.extra')}</h4>
      {rows.fields.map((row, i) => (
        <div className="zevu-kafka-extra-row" key={row.id} data-row={i}>
          <Controller
            control={control}
            name={`extra.${i}.name`}
            render={({ field }) => (
              <FieldRow id={`extra-${i}-name`} label={t('form.extraName', { n: i + 1 })}>
                <Select
                  id={`extra-${i}-name`}
                  showSearch
                  value={field.value || undefined}
                  placeholder={t('form.extraPick')}
                  options={choosableNames(used, field.value, configs).map((n) => ({ value: n, label: n }))}
                  onChange={(v: string) => {
                    field.onChange(v);
                    rows.update(i, { name: v, value: defaultOf(v) ?? '' });
                  }}
                  popupClassName="zevu-kafka-extra-names"
                />
              </FieldRow>
            )}
          />
          <Controller
            control={control}
            name={`extra.${i}.value`}
            render={({ field }) => (
              <FieldRow id={`extra-${i}-value`} label={t('form.extraValue', { n: i + 1 })}>
                <Input id={`extra-${i}-value`} value={field.value} onChange={(e) => field.onChange(e.target.value)} onBlur={field.onBlur} />
              </FieldRow>
            )}
          />
          <Button icon={<DeleteOutlined />} aria-label={t('form.extraRemove', { n: i + 1 })} onClick={() => rows.remove(i)} style={{ marginTop: 30 }} />
        </div>
      ))}
      <Button icon={<PlusOutlined />} onClick={() => rows.append({ name: '', value: '' })}>
        {t('form.extraAdd')}
      </Button>
    </div>
  );
}

export function TopicForm({
  mode, initial, configs, onSubmit, onCancel,
}: {
  mode: Mode;
  initial: TopicFormValues;
  /** the topic's settings, when editing */
  configs?: readonly Model<'TopicConfig'>[];
  onSubmit: (v: TopicFormValues) => Promise<void>;
  onCancel: () => void;
}) {
  const t = useTexts(kafkaTexts);
  const form = useForm<TopicFormValues>({ defaultValues: initial, resolver: zodResolver(topicSchema(mode)), mode: 'onTouched' });
  const { control, handleSubmit, watch, setValue, formState } = form;
  const retention = Number(watch('retentionMs'));
  const human = humanDuration(retention);
  const extra = watch('extra');
  return (
    <Form layout="vertical" className="zevu-kafka-form" data-mode={mode} onFinish={() => void handleSubmit(onSubmit)()} component="form" noValidate>
      <div className="zevu-kafka-form-grid">
        <Field control={control} name="name" label={t('form.name')} required>
          {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} readOnly={mode === 'edit'} maxLength={300} autoComplete="off" />}
        </Field>
        {mode === 'create' ? (
          <Field control={control} name="partitions" label={t('form.partitions')} required>
            {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} inputMode="numeric" />}
          </Field>
        ) : null}
        <Field control={control} name="cleanupPolicy" label={t('form.policy')} required>
          {(f) => mode === 'edit' ? (
            <Input id={f.id} readOnly value={POLICIES.includes(f.value as never) ? t(`form.policies.${f.value as (typeof POLICIES)[number]}`) : f.value} />
          ) : (
            <Select
              id={f.id}
              value={f.value}
              onChange={f.onChange}
              onBlur={f.onBlur}
              options={POLICIES.map((p) => ({ value: p, label: t(`form.policies.${p}`) }))}
              popupClassName="zevu-kafka-policies"
            />
          )}
        </Field>
        <Field control={control} name="minInSync" label={t('form.minInSync')}>
          {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} inputMode="numeric" />}
        </Field>
        {mode === 'create' ? (
          <Field control={control} name="replicationFactor" label={t('form.replication')}>
            {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} inputMode="numeric" />}
          </Field>
        ) : null}
        <Field control={control} name="maxMessageBytes" label={t('form.maxMessage')}>
          {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} inputMode="numeric" />}
        </Field>
      </div>
      <Field control={control} name="retentionMs" label={human ? `${t('form.retention')} (${t(`form.duration.${human.unit}`, { n: human.n })})` : t('form.retention')}>
        {(f) => <Input {...f} onChange={(e) => f.onChange(e.target.value)} inputMode="numeric" />}
      </Field>
      <div className="zevu-kafka-retention-buttons" role="group" aria-label={t('form.retentionChoices')}>
        {RETENTION_MS.map((b) => (
          <Button
            key={b.ms}
            size="small"
            type={retention === b.ms ? 'primary' : 'default'}
            aria-pressed={retention === b.ms}
            onClick={() => setValue('retentionMs', String(b.ms), { shouldDirty: true, shouldValidate: true })}
          >
            {t(`form.retentionButtons.${b.label}`)}
          </Button>
        ))}
      </div>
      <Field control={control} name="retentionBytes" label={t('form.retentionBytes')}>
        {(f) => (
          <Select
            id={f.id}
            value={f.value}
            onChange={f.onChange}
            options={RETENTION_BYTES.map((b) => ({ value: String(b), label: b < 0 ? t('form.notSet') : `${b / GB} GB` }))}
            popupClassName="zevu-kafka-retention-bytes"
          />
        )}
      </Field>
      <ExtraParams control={control} configs={mode === 'edit' ? configs : undefined} watchExtra={extra} />
      <Space style={{ marginTop: 16 }}>
        <Button type="primary" htmlType="submit" loading={formState.isSubmitting}>
          {mode === 'create' ? t('form.create') : t('form.save')}
        </Button>
        <Button onClick={onCancel}>{t('form.cancel')}</Button>
      </Space>
    </Form>
  );
}

/**
 * The danger zone under an edit: the partition count, which may only grow.
 * (The replication factor's form stays hidden: the backend does not serve
 * that change and answers every request with 500.)
 */
export function DangerZone({ cluster, topic, partitions }: { cluster: string; topic: string; partitions: number }) {
  const t = useTexts(kafkaTexts);
  const fail = useFailure();
  const refresh = useRefreshTopics(cluster);
  const [wanted, setWanted] = useState(String(partitions));
  const [problem, setProblem] = useState<string | null>(null);
  const apply = () => {
    const p = checkPartitionIncrease(partitions, wanted);
    setProblem(p ? t(p) : null);
    if (p) return;
    confirmDialog({
      message: t('form.increaseConfirm'),
      onConfirm: async () => {
        try {
          await increaseTopicPartitions({ clusterName: cluster, topicName: topic, partitionsIncrease: { totalPartitionsCount: Number(wanted) } });
          showSuccess(t('form.increased'));
          refresh(topic);
        } catch (e) {
          fail(e);
        }
      },
    });
  };
  return (
    <section className="zevu-kafka-danger" aria-labelledby="zevu-kafka-danger-title">
      <h4 id="zevu-kafka-danger-title">{t('form.danger')}</h4>
      <Alert type="warning" showIcon message={t('form.dangerHint')} style={{ marginBottom: 12 }} />
      <Form layout="inline" onFinish={apply}>
        <FieldRow id="zevu-kafka-increase" label={t('form.increaseLabel')} help={problem ?? undefined}>
          <Input id="zevu-kafka-increase" value={wanted} onChange={(e) => setWanted(e.target.value)} inputMode="numeric" style={{ width: 160 }} />
        </FieldRow>
        <Form.Item>
          <Button htmlType="submit" danger>
            {t('common.apply')}
          </Button>
        </Form.Item>
      </Form>
    </section>
  );
}
