// "Добавить AI провайдер" / "Редактировать провайдер": credentials, the
// connection test (with a client made for the form's values) and the model.
import { zodResolver } from '@hookform/resolvers/zod';
import { Button, Form, Input, InputNumber, Modal, Select, Space, Steps, Tag, Typography } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { Controller, useForm, useWatch } from 'react-hook-form';
import { showSuccess, showToast } from '../shared/toast';
import { useTexts } from '../i18n';
import { DrawerFooter } from '../shared/DrawerFooter';
import { useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { chatEngine, newId } from './chat/chat';
import { createClient } from './client';
import { formProblems, NEW_PROVIDER, providerOf, providerSchema, testProblems, valuesOf, type ProviderFormValues, type ValidProvider } from './form';
import { DEFAULT_BASE_URL, KEY_PLACEHOLDER, PROVIDER_TYPES, type ModelInfo, type Provider, type ProviderType } from './providers';
import { changes, getProviderState, keyPlace, setProviderState, useSecretStoreProblem } from './store';
import { aiTexts } from './texts';

export interface ProviderFormProps {
  open: boolean;
  /** the provider edited; none: a new one */
  provider?: Provider;
  onClose: () => void;
}

export function ProviderForm({ open, provider, onClose }: ProviderFormProps) {
  const t = useTexts(aiTexts);
  const editing = !!provider;
  const start = useMemo(() => (provider ? valuesOf(provider) : NEW_PROVIDER), [provider]);
  const schema = useMemo(() => providerSchema(), [t]); // eslint-disable-line react-hooks/exhaustive-deps
  const form = useForm<ProviderFormValues, unknown, ValidProvider>({ resolver: zodResolver<ProviderFormValues, unknown, ValidProvider>(schema), mode: 'onChange', defaultValues: start });
  const values = useWatch({ control: form.control }) as ProviderFormValues;
  const [step, setStep] = useState(0);
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [tested, setTested] = useState(false);
  const [testing, setTesting] = useState(false);
  const keyProblem = useSecretStoreProblem();
  useFocusReturn(open);

  useEffect(() => {
    if (!open) return;
    form.reset(start);
    setStep(0);
    setModels(provider?.availableModels ?? []);
    setTested(!!provider && provider.availableModels.length > 0);
  }, [open, start]); // eslint-disable-line react-hooks/exhaustive-deps

  const v = { ...NEW_PROVIDER, ...values };
  const problems = formProblems(v);
  const errors = form.formState.errors;
  const shown = (k: keyof ProviderFormValues) => (form.formState.touchedFields[k] || form.formState.dirtyFields[k] || form.formState.isSubmitted ? errors[k]?.message : undefined);
  const canTest = v.name.trim() !== '' && v.apiKey !== '' && (v.type !== 'custom' || v.baseUrl.trim() !== '');
  const valid = Object.keys(problems).length === 0;

  const test = async () => {
    const missing = testProblems(v);
    if (missing.length) {
      showToast({ kind: 'error', description: missing.join('\n') });
      return;
    }
    setTesting(true);
    try {
      const type = v.type as ProviderType;
      const client = createClient(providerOf({ ...v, model: v.model || '-' }, [], provider, 'test', 0));
      const ok = await client.testConnection();
      const list = ok ? await client.listModels() : [];
      if (!ok) {
        setTested(false);
        showToast({ kind: 'error', description: t('form.checkFailed') });
        return;
      }
      setModels(list);
      setTested(true);
      if (!list.some((m) => m.id === form.getValues('model'))) form.setValue('model', '', { shouldValidate: false });
      if (!v.baseUrl.trim()) form.setValue('baseUrl', DEFAULT_BASE_URL[type]);
    } finally {
      setTesting(false);
    }
  };

  const close = () => {
    form.reset(NEW_PROVIDER);
    setModels([]);
    setTested(false);
    setStep(0);
    onClose();
  };

  const submit = () => {
    if (!valid || !tested) return;
    const saved = providerOf(v, models, provider, newId(), Date.now());
    if (!editing) {
      setProviderState((s) => changes.add(s, saved));
      showSuccess(t('form.added'));
    } else {
      const before = provider!;
      const wasActive = getProviderState().activeProviderId === before.id;
      setProviderState((s) => changes.update(s, saved));
      if (wasActive && before.defaultModel !== saved.defaultModel) chatEngine.defaultModelChanged(before.defaultModel, saved.defaultModel);
      showSuccess(t('form.updated'));
    }
    close();
  };

  const steps = [
    { title: t('form.stepCredentials') },
    { title: t('form.stepTest') },
    { title: t('form.stepModel'), disabled: !tested },
  ];

  return (
    <Modal
      open={open}
      onCancel={close}
      title={editing ? t('form.editTitle') : t('form.addTitle')}
      width={680}
      destroyOnHidden
      maskClosable={false}
      className="zevu-ai-form"
      footer={
        <DrawerFooter className="zevu-ai-form-footer" cancel={t('form.cancel')} onCancel={close} submit={editing ? t('form.save') : t('form.add')} onSubmit={submit} disabled={!valid || !tested}>
          <Button disabled={step === 0} onClick={() => setStep(step - 1)}>
            {t('form.back')}
          </Button>
          <Button disabled={step === 2 || (step === 1 && !tested)} onClick={() => setStep(step + 1)}>
            {t('form.next')}
          </Button>
        </DrawerFooter>
      }
    >
      <Steps size="small" labelPlacement="vertical" current={step} onChange={setStep} items={steps} className="zevu-ai-steps" />
      <Form layout="vertical" component="div" className="zevu-ai-form-body">
        <div hidden={step !== 0} data-step="credentials">
          <FieldRow id="ai-name" label={t('form.name')} required help={shown('name')}>
            <Controller
              control={form.control}
              name="name"
              render={({ field }) => (
                <Input id="ai-name" placeholder={t('form.namePlaceholder')} disabled={tested && !editing} value={field.value} onChange={field.onChange} onBlur={field.onBlur} maxLength={200} />
              )}
            />
          </FieldRow>
          <FieldRow id="ai-type" label={t('form.type')} required help={shown('type')}>
            <Controller
              control={form.control}
              name="type"
              render={({ field }) => (
                <Select
                  id="ai-type"
                  disabled={tested}
                  value={field.value || undefined}
                  options={PROVIDER_TYPES.map((type) => ({ value: type, label: t(`types.${type}`) }))}
                  onChange={(type: ProviderType) => {
                    field.onChange(type);
                    if (!editing) form.setValue('baseUrl', DEFAULT_BASE_URL[type], { shouldValidate: true });
                  }}
                />
              )}
            />
          </FieldRow>
          <FieldRow id="ai-key" label={t('form.apiKey')} required help={shown('apiKey')}>
            <Controller
              control={form.control}
              name="apiKey"
              render={({ field }) => (
                <Input.Password
                  id="ai-key"
                  autoComplete="off"
                  placeholder={KEY_PLACEHOLDER[(v.type || 'openai') as ProviderType]}
                  disabled={tested}
                  value={field.value}
                  onChange={field.onChange}
                  onBlur={field.onBlur}
                />
              )}
            />
          </FieldRow>
          <Typography.Paragraph type="secondary" className="zevu-ai-key-place" data-key-place={keyPlace()}>
            {t(`form.keyKept.${keyPlace()}`)}
          </Typography.Paragraph>
          {keyProblem ? (
            <Typography.Paragraph type="danger" className="zevu-ai-key-problem" role="alert">
              {t('form.keyProblem', { reason: keyProblem })}
            </Typography.Paragraph>
          ) : null}
          {v.type === 'custom' ? (
            <FieldRow id="ai-base-url" label={t('form.baseUrl')} required help={shown('baseUrl')}>
              <Controller
                control={form.control}
                name="baseUrl"
                render={({ field }) => (
                  <Input id="ai-base-url" placeholder={t('form.baseUrlPlaceholder')} disabled={tested} value={field.value} onChange={field.onChange} onBlur={field.onBlur} />
                )}
              />
            </FieldRow>
          ) : null}
        </div>
        <div hidden={step !== 1} data-step="test" className="zevu-ai-test">
          <Space direction="vertical" size={12}>
            <Button type="primary" loading={testing} disabled={!canTest || testing} onClick={() => void test()}>
              {t('form.check')}
            </Button>
            {tested ? (
              <Tag className="zevu-ai-tested zevu-ai-tag-success">
                {t('form.checked')}
              </Tag>
            ) : null}
            {tested ? <Typography.Text type="secondary">{t('settings.models')}: {models.length}</Typography.Text> : null}
          </Space>
        </div>
        <div hidden={step !== 2} data-step="model">
          <FieldRow id="ai-model" label={t('form.model')} required help={shown('model')}>
            <Controller
              control={form.control}
              name="model"
              render={({ field }) => (
                <Select
                  id="ai-model"
                  showSearch
                  disabled={!tested}
                  placeholder={tested ? t('form.modelPlaceholder') : t('form.modelUntested')}
                  value={field.value || undefined}
                  options={models.map((m) => ({ value: m.id, label: m.id }))}
                  onChange={(id: string) => {
                    field.onChange(id);
                    field.onBlur();
                  }}
                />
              )}
            />
          </FieldRow>
          <Space size={16} align="start">
            <FieldRow id="ai-max-tokens" label={t('form.maxTokens')} required help={errors.maxTokens?.message}>
              <Controller
                control={form.control}
                name="maxTokens"
                render={({ field }) => (
                  <InputNumber id="ai-max-tokens" precision={0} value={field.value} onChange={(n) => field.onChange(typeof n === 'number' ? n : null)} style={{ width: 180 }} />
                )}
              />
            </FieldRow>
            <FieldRow id="ai-temperature" label={t('form.temperature')} required help={errors.temperature?.message}>
              <Controller
                control={form.control}
                name="temperature"
                render={({ field }) => (
                  <InputNumber id="ai-temperature" step={0.1} precision={1} value={field.value} onChange={(n) => field.onChange(typeof n === 'number' ? n : null)} style={{ width: 180 }} />
                )}
              />
            </FieldRow>
          </Space>
        </div>
      </Form>
    </Modal>
  );
}
