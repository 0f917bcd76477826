// The registration drawer: one form per family, to add a broker or edit one.
import { zodResolver } from '@hookform/resolvers/zod';
import { Button, Drawer, Form, Select, Space } from 'antd';
import { useEffect, useMemo } from 'react';
import { FormProvider, useForm, useWatch, type FieldValues } from 'react-hook-form';
import { showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { sharedTexts } from '../shared/texts';
import { brokerCalls, useRefreshAfterChange } from './api';
import { FAMILIES } from './families';
import { brokerProblems, brokerSchema } from './form/rules';
import { FamilySection } from './form/sections';
import { editValues, newValues, submitBody, type BrokerRecord } from './form/submit';
import { brokersTexts } from './texts';

export interface DrawerState {
  open: boolean;
  /** the stored broker when editing */
  broker?: BrokerRecord;
  /** the control that opened the drawer, focused again once it has closed (a menu's trigger) */
  returnFocus?: HTMLElement | null;
}

const EMPTY: BrokerRecord = {};

export function BrokerDrawer({ state, onClose }: { state: DrawerState; onClose: () => void }) {
  const t = useTexts(brokersTexts);
  const s = useTexts(sharedTexts);
  const refreshAfterChange = useRefreshAfterChange();
  const fail = useFailure();
  const editing = !!state.broker;
  const start = useMemo(() => (state.broker ? editValues(state.broker) : EMPTY), [state.broker]);
  const schema = useMemo(() => brokerSchema(editing), [editing]);
  const form = useForm<FieldValues>({ resolver: zodResolver(schema), mode: 'onChange', defaultValues: start });
  const values = (useWatch({ control: form.control }) as BrokerRecord) ?? {};
  const { busy: submitting, run } = useSubmit(fail);

  // Each opening starts from the stored broker (or from nothing). The form
  // keeps what it shows while the drawer slides away, and empties once closed.
  useEffect(() => {
    if (state.open) form.reset(start);
  }, [state.open, start, form]);
  const afterOpenChange = (open: boolean) => {
    if (!open) form.reset(EMPTY);
  };
  // Opened from a tile's menu, whose entry is gone: back to the menu's button.
  useFocusReturn(state.open, state.returnFocus);

  const type = typeof values.type === 'string' ? values.type : undefined;
  const valid = brokerProblems(values, editing).length === 0;
  const changed = form.formState.isDirty;

  const cancel = () => onClose();

  const submit = async () => {
    const body = submitBody(form.getValues() as BrokerRecord, editing);
    // A refused request leaves the drawer open with what the user typed.
    await run(async () => {
      if (!editing) {
        const stored = await brokerCalls.add(body);
        refreshAfterChange(true);
        if (stored.enabled === true) showToast({ kind: 'success', description: t('brokers.created') });
        else showToast({ kind: 'info', title: t('brokers.errorTitle'), description: t('brokers.notVerified') });
        onClose();
      } else {
        const stored = await brokerCalls.update(body);
        refreshAfterChange(true);
        if (stored.verified === true) {
          showToast({ kind: 'success', description: t('brokers.updated') });
          onClose();
        } else {
          showToast({ kind: 'info', title: t('brokers.validationTitle'), description: t('brokers.notVerified') });
        }
      }
    });
  };

  return (
    <Drawer
      open={state.open}
      onClose={cancel}
      afterOpenChange={afterOpenChange}
      width={600}
      styles={{ wrapper: { minWidth: 550 } }}
      destroyOnHidden
      title={editing ? t('brokers.editTitle') : t('brokers.addTitle')}
      rootClassName="zevu-broker-drawer"
      closable={{ 'aria-label': s('common.close') }}
      footer={
        <Space style={{ display: 'flex', justifyContent: 'flex-end' }}>
          <Button onClick={cancel} disabled={submitting}>
            {s('common.cancel')}
          </Button>
          <Button type="primary" htmlType="submit" form="zevu-broker-form" loading={submitting} disabled={!valid || !changed || submitting}>
            {submitting ? t('brokers.validating') : editing ? t('brokers.updateButton') : t('brokers.addButton')}
          </Button>
        </Space>
      }
    >
      <FormProvider {...form}>
        <Form
          id="zevu-broker-form"
          layout="vertical"
          component="form"
          onFinish={() => {
            if (valid && changed && !submitting) void submit();
          }}
          autoComplete="off"
        >
          {!editing ? (
            <FieldRow id="type" label={t('brokerForm.type')} required data-field="type">
              <Select
                id="type"
                value={type}
                placeholder={s('common.chooseBroker')}
                options={FAMILIES.map((f) => ({ value: f.type, label: f.label }))}
                onChange={(v: string) => form.reset({ ...newValues(v) }, { keepDefaultValues: true })}
                popupClassName="zevu-select-type"
                data-select="type"
              />
            </FieldRow>
          ) : null}
          {type ? <FamilySection type={type} editing={editing} /> : null}
        </Form>
      </FormProvider>
    </Drawer>
  );
}
