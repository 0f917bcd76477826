// SEND_MESSAGE: the broker and queue among the active templated queues, the
// template of that queue (a scenario's own marked "СЦН"), and the template
// drawer: the family's template form, "Обновить", "Скопировать как новый"
// (a new internal template the step then points to) and "Отмена".
import { Button, Form, Input, Space } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { getTemplateHeaders } from '../../../api/gen/operations';
import { useRoles } from '../../../shared/auth';
import { showSuccess, showToast } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { GlobalParamsDrawer, paramLists, ParamsDrawer, paramTooltip, paramsForStore, useGlobalParams, useParamList } from '../../../params';
import { useSubmit } from '../../../shared/dialogs';
import { FieldRow } from '../../../shared/form';
import {
  defaultForm,
  formFromTemplate,
  MessageFields,
  NameDialog,
  saveProblems,
  templateFromForm,
  templateParams,
  templatesKeys,
  templatesTexts,
  useFormData,
  useMessageForm,
  useTemplate,
  useTemplateCalls,
  type SendTarget,
  type TemplateRecord,
  type VariantId,
} from '../../../templates';
import type { Model } from '../../../api/models';
import { templatedBrokers, useTemplatedQueues } from '../api';
import { LocalSelect, type Choice } from '../PagedSelect';
import { InternalName, StepDrawer } from '../parts';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

const VARIANT_OF: Readonly<Record<string, VariantId>> = {
  KAFKA: 'kafka-topic',
  RABBITMQ: 'rabbitmq-queue',
  NATS: 'nats-stream',
  REDIS: 'redis-group',
  ARTEMIS: 'artemis-queue',
};

interface Place {
  broker: string | null;
  queue: string | null;
  parent: string | null;
  type: Model<'BrokerType'> | null;
}

const queueKey = (name: string | null | undefined, parent: string | null | undefined) => `${parent ?? ''}\u0000${name ?? ''}`;
const queueText = (q: { name?: string | null; parent?: string | null }) => (q.parent ? `${q.parent} / ${q.name ?? ''}` : (q.name ?? ''));

/** The templates of one queue, a scenario's own included. */
function useQueueTemplates(place: Place) {
  return useQuery({
    queryKey: [...templatesKeys.lists(), 'step', place.broker, place.queue, place.parent, place.type],
    queryFn: () =>
      getTemplateHeaders({ brokerName: place.broker!, queueName: place.queue!, brokerType: place.type!, queueParent: place.parent || undefined, showInternal: true }),
    enabled: !!place.broker && !!place.queue && !!place.type,
  });
}

function TemplateDrawer({
  open, onClose, id, target, readOnly, onCopied,
}: {
  open: boolean;
  onClose: () => void;
  id: number;
  target: SendTarget;
  readOnly: boolean;
  onCopied: (id: number) => void;
}) {
  const t = useTexts(stepsTexts);
  const tt = useTexts(templatesTexts);
  const { can } = useRoles();
  const record = useTemplate(open ? id : null);
  const data = useFormData(target, open);
  const state = useMessageForm(target.variant, data.data, 'template', false);
  const list = useParamList('template');
  const globals = useGlobalParams(open);
  const calls = useTemplateCalls();
  const fail = useFailure();
  const [name, setName] = useState('');
  const { busy, run } = useSubmit(fail);
  const [drawer, setDrawer] = useState<'params' | 'global' | null>(null);
  const loaded = useRef<TemplateRecord | null>(null);

  useEffect(() => {
    if (!open) loaded.current = null;
    else if (record.data && record.data !== loaded.current) {
      loaded.current = record.data;
      state.load(formFromTemplate(target.variant, record.data.template));
      paramLists.set('template', templateParams(record.data.template));
      setName(record.data.name ?? '');
    }
  }, [open, record.data]); // eslint-disable-line react-hooks/exhaustive-deps

  const tooltip = useMemo(() => paramTooltip({ localParams: list.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setDrawer('params') }), [list.list, globals.data]);
  const canChange = can('canUpdateTemplate') && !readOnly;

  const checked = (): boolean => {
    const problems = saveProblems(target, state.form.getValues(), name, data.data?.serdes);
    if (problems.length) showToast({ kind: 'error', title: tt('checks.validationTitle'), description: problems.join('\n'), key: 'step-template-check' });
    return problems.length === 0;
  };
  const body = () => templateFromForm(target.variant, state.form.getValues(), paramsForStore(paramLists.get().template.list));

  const update = async () => {
    const r = record.data;
    if (!r || !checked()) return;
    await run(async () => {
      await calls.update(id, { name: name.trim(), queue: r.queue, template: body() });
      showSuccess(t('send.updated'));
      onClose();
    });
  };
  const copy = async () => {
    if (!checked()) return;
    await run(async () => {
      const created = await calls.add(target, name.trim(), body(), true);
      if (created.id !== undefined) onCopied(created.id);
      showSuccess(t('send.copied'));
      onClose();
    });
  };

  const title = readOnly ? t('send.viewTitle') : t('send.editTemplate');
  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      className="zevu-step-drawer-template"
      title={`${title}${record.data?.name ? `: ${record.data.name}` : ''}`}
      footer={
        <Space wrap>
          <Button onClick={onClose}>{canChange ? t('common.cancel') : t('common.close')}</Button>
          {canChange ? (
            <>
              <Button disabled={!record.data} loading={busy} onClick={() => void copy()}>
                {t('send.copyAsNew')}
              </Button>
              <Button type="primary" disabled={!record.data} loading={busy} onClick={() => void update()}>
                {t('send.update')}
              </Button>
            </>
          ) : null}
        </Space>
      }
    >
      {record.isPending ? (
        <div role="status">{t('send.loading')}</div>
      ) : record.error ? (
        <div role="alert">
          {t('send.loadFailed')} <Button size="small" onClick={() => void record.refetch()}>{t('send.retry')}</Button>
        </div>
      ) : (
        <Form layout="vertical" component="div" className="zevu-template-form">
          <FieldRow id="step-template-name" label={t('send.name')} required>
            <Input id="step-template-name" value={name} maxLength={128} disabled={!canChange} onChange={(e) => setName(e.target.value)} />
          </FieldRow>
          {canChange ? (
            <Space wrap className="zevu-template-params">
              <Button onClick={() => setDrawer('params')}>{t('send.params')}</Button>
              <Button onClick={state.insertParam}>{t('send.insertParam')}</Button>
              <Button onClick={() => setDrawer('global')}>{t('send.globalParams')}</Button>
            </Space>
          ) : null}
          <MessageFields variant={target.variant} state={state} data={data.data} tooltip={tooltip} idPrefix="step-template" readOnly={!canChange} />
        </Form>
      )}
      <ParamsDrawer open={drawer === 'params'} list="template" onClose={() => setDrawer(null)} onSaved={(_l, renames) => state.rename(renames)} />
      <GlobalParamsDrawer open={drawer === 'global'} onClose={() => setDrawer(null)} />
    </StepDrawer>
  );
}

export function SendMessageForm({ uid, record, set, readOnly, setUnavailable }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const { can } = useRoles();
  const queues = useTemplatedQueues();
  const calls = useTemplateCalls();
  const fail = useFailure();
  const templateId = typeof record.templateHeaderId === 'number' ? record.templateHeaderId : null;
  const stored = useTemplate(templateId);
  const [place, setPlace] = useState<Place>({ broker: null, queue: null, parent: null, type: null });
  const [drawer, setDrawer] = useState(false);
  const [naming, setNaming] = useState(false);
  const { busy: adding, run } = useSubmit(fail);

  // A stored template selects its broker and queue.
  const placedFor = useRef<number | null>(null);
  useEffect(() => {
    const q = stored.data?.queue;
    if (!q || templateId === null || placedFor.current === templateId) return;
    placedFor.current = templateId;
    setPlace({ broker: q.brokerName ?? null, queue: q.name ?? null, parent: q.parent ?? null, type: q.brokerType ?? null });
  }, [stored.data, templateId]);

  const active = queues.data ?? [];
  const brokers = templatedBrokers(active);
  const unavailable = !!place.broker && queues.isSuccess && !brokers.includes(place.broker);
  useEffect(() => setUnavailable(unavailable), [unavailable, setUnavailable]);
  const locked = readOnly || unavailable;
  const templates = useQueueTemplates(place);
  const variant = place.type ? VARIANT_OF[place.type] : undefined;
  const target: SendTarget | null = variant && place.broker && place.queue ? { variant, broker: place.broker, name: place.queue, parent: place.parent ?? undefined } : null;

  const queueChoices: Choice<string>[] = active
    .filter((q) => q.brokerName === place.broker)
    .map((q) => ({ value: queueKey(q.name, q.parent), label: queueText(q), text: queueText(q) }));
  const templateChoices: Choice<number>[] = (templates.data ?? []).map((h) => ({
    value: h.id,
    text: h.name ?? String(h.id),
    label: <InternalName name={h.name} internal={h.internal} />,
  }));

  const addTemplate = async (name: string) => {
    if (!target) return;
    await run(async () => {
      await calls.add(target, name, templateFromForm(target.variant, defaultForm(target, undefined), []), false);
      showSuccess(t('send.created'));
      setNaming(false);
    });
  };

  return (
    <>
      <FieldRow id={`${uid}-broker`} label={t('select.broker')} className="zevu-step-field" data-field="brokerName">
        <LocalSelect<string>
          id={`${uid}-broker`}
          label={t('select.broker')}
          value={place.broker}
          choices={brokers.map((b) => ({ value: b, label: b, text: b }))}
          loading={queues.isFetching}
          storedDisabled={unavailable}
          disabled={locked}
          onChange={(broker) => {
            setPlace({ broker, queue: null, parent: null, type: active.find((q) => q.brokerName === broker)?.brokerType ?? null });
            if (templateId !== null) set({ templateHeaderId: null });
          }}
        />
      </FieldRow>
      <FieldRow id={`${uid}-queue`} label={t('select.queue')} className="zevu-step-field" data-field="queueName">
        <LocalSelect<string>
          id={`${uid}-queue`}
          label={t('select.queue')}
          value={place.queue !== null ? queueKey(place.queue, place.parent) : null}
          storedText={place.queue !== null ? queueText({ name: place.queue, parent: place.parent }) : undefined}
          storedDisabled={unavailable}
          choices={queueChoices}
          disabled={locked || !place.broker}
          onChange={(key) => {
            const q = active.find((x) => x.brokerName === place.broker && queueKey(x.name, x.parent) === key);
            setPlace({ ...place, queue: q?.name ?? null, parent: q?.parent ?? null, type: q?.brokerType ?? place.type });
            if (templateId !== null) set({ templateHeaderId: null });
          }}
        />
      </FieldRow>
      <FieldRow id={`${uid}-template`} label={t('select.template')} className="zevu-step-field" data-field="templateHeaderId">
        <LocalSelect<number>
          id={`${uid}-template`}
          label={t('select.template')}
          value={templateId}
          storedText={stored.data?.name}
          choices={templateChoices}
          loading={templates.isFetching}
          disabled={locked || !place.queue}
          onChange={(id) => set({ templateHeaderId: id })}
        />
      </FieldRow>
      <Space size={0} wrap className="zevu-step-links">
        <Button type="link" size="small" className="nodrag" disabled={templateId === null || !target} onClick={() => setDrawer(true)}>
          {locked ? t('send.viewTemplate') : t('send.editTemplate')}
        </Button>
        {can('canCreateTemplate') ? (
          <Button type="link" size="small" className="nodrag" disabled={locked || !target} onClick={() => setNaming(true)}>
            {t('send.addTemplate')}
          </Button>
        ) : null}
      </Space>
      {target && templateId !== null ? (
        <TemplateDrawer open={drawer} onClose={() => setDrawer(false)} id={templateId} target={target} readOnly={locked} onCopied={(id) => set({ templateHeaderId: id })} />
      ) : null}
      <NameDialog open={naming} busy={adding} onCancel={() => setNaming(false)} onConfirm={(name) => void addTemplate(name)} />
    </>
  );
}
