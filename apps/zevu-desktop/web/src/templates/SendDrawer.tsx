// The send drawer: one message, optionally repeated, into a topic, queue,
// exchange, stream or consumer group, in the variant of its family. See
// README.md for how a page opens it.
import { ClockCircleOutlined, DownOutlined, PushpinFilled, PushpinOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Button, Drawer, Dropdown, Form, Input, InputNumber, Space, Tooltip, Typography } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorToastFromAnswer } from '../api/errors';
import { isResponseError } from '../api/runtime';
import { confirmDialog } from '../shared/confirm';
import { displayTexts, showSuccess, showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { AssistantButton, useChatAdapter } from '../shared/assistant';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { GlobalParamsDrawer, paramLists, ParamsDrawer, paramsForStore, paramTooltip, useGlobalParams, useParamList } from '../params';
import { sendMessageChatAdapter, type AssistantContext } from './assistant';
import { fetchTemplate, useFormData, useSend, useTemplateCalls, useTemplateHeaders } from './api';
import { ChooseTemplateDialog } from './ChooseTemplateDialog';
import { preferredSerde } from './kafkaSchema';
import { templateParams } from './legacy';
import { MessageFields } from './MessageFields';
import { NameDialog } from './NameDialog';
import { MAX_ITERATIONS, needsConfirmation } from './repeat';
import { Failure, Loading } from './states';
import { InnerPopover } from './InnerPopover';
import { templatesTexts } from './texts';
import './templates.css';
import { useMessageForm } from './useMessageForm';
import { useVariant } from './registry';
import { emptyForm, formFromTemplate, mergedParams, objectProblems, templateFromForm, type FormData, type MessageForm, type SendTarget, type Variant } from './variants';

export interface SendDrawerProps {
  open: boolean;
  onClose: () => void;
  target: SendTarget;
  /** a template the form is filled from when the drawer opens ("Использовать шаблон") */
  templateId?: number | null;
  /** what the title shows after "Отправить сообщение"; the target's name by default */
  subtitle?: ReactNode;
  /** where the focus goes when the drawer closes; what had it when the drawer opened by default (pass the row's menu button when opened from a menu) */
  returnFocus?: HTMLElement | null;
}

/** The form a variant starts from: the family's defaults (Kafka: samples from the preferred serialisers, the first partition). */
export function defaultForm(variant: Variant, data: FormData | undefined): MessageForm {
  const f = emptyForm();
  return variant.start ? variant.start(f, data) : f;
}

/**
 * The drawer is built on its first opening and kept after it: a page that
 * only offers it (a topic's page, a row's menu) pays nothing for it.
 */
export function SendDrawer(props: SendDrawerProps) {
  const [opened, setOpened] = useState(props.open);
  if (props.open && !opened) setOpened(true);
  return opened ? <BuiltSendDrawer {...props} /> : null;
}

function BuiltSendDrawer({ open, onClose, target, templateId, subtitle, returnFocus }: SendDrawerProps) {
  useFocusReturn(open, returnFocus);
  const t = useTexts(templatesTexts);
  const variant = useVariant(target.variant);
  const data = useFormData(target, open);
  const state = useMessageForm(variant, data.data, 'message', true);
  const messageParams = useParamList('message');
  const globals = useGlobalParams(open);
  const templates = useTemplateHeaders(target, false, open);
  const calls = useTemplateCalls();
  const sender = useSend();
  const fail = useFailure();
  const qc = useQueryClient();
  const [pinned, setPinned] = useState(false);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const [naming, setNaming] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const { busy: creating, run: runCreate } = useSubmit(fail);
  const { busy: loadingTemplate, run: runLoad } = useSubmit(fail);
  const filled = useRef(false);
  const templatesButton = useRef<HTMLButtonElement | null>(null);
  const toTemplatesButton = () => templatesButton.current;
  const needsData = !!variant.formData;

  // The send-message assistant: what it is told is read when it asks, and
  // an applied answer fills the form and replaces the message parameters.
  const live = useRef({ state, globals: globals.data, data: data.data });
  live.current = { state, globals: globals.data, data: data.data };
  const assistantTexts = useMemo(
    () => ({ title: t('assistant.title'), emptyStateTitle: t('assistant.title'), emptyStateText: t('assistant.emptyText'), inputPlaceholder: t('assistant.input'), apply: t('assistant.apply') }),
    [t],
  );
  const assistantContext = useCallback((): AssistantContext => {
    const { state: st, globals: g, data: d } = live.current;
    const serdes = d?.serdes;
    return {
      variant: target.variant,
      fields: [...variant.editors, ...variant.fields],
      brokerType: variant.brokerType,
      broker: target.broker,
      resource: target.name,
      parent: target.parent,
      form: st.form.getValues(),
      messageParams: paramLists.get().message.list,
      globalParams: paramsForStore(g ?? []),
      shareParamValues: false,
      serdes: serdes
        ? {
            key: serdes.key.map((x) => x.name ?? '').filter(Boolean),
            value: serdes.value.map((x) => x.name ?? '').filter(Boolean),
            preferredKey: preferredSerde(serdes.key)?.name,
            preferredValue: preferredSerde(serdes.value)?.name,
          }
        : undefined,
      subjects: d?.subjects,
    };
  }, [target]);
  const chatAdapter = useMemo(
    () =>
      sendMessageChatAdapter(
        assistantContext,
        (r) => {
          live.current.state.load(r.form, false);
          if (r.params) paramLists.set('message', r.params);
        },
        assistantTexts,
      ),
    [assistantContext, assistantTexts],
  );
  useChatAdapter(open ? chatAdapter : null);

  const chooseTemplate = useCallback(
    async (id: number) => {
      await runLoad(async () => {
        const tpl = await fetchTemplate(id);
        const f = formFromTemplate(variant, tpl.template);
        state.load({ ...f, iteration: state.form.getValues('iteration'), interval: state.form.getValues('interval') });
        paramLists.set('message', templateParams(tpl.template));
      });
    },
    [variant, state, runLoad],
  );

  // Each opening starts from the family's defaults, or from the template it was opened with.
  useEffect(() => {
    if (!open) {
      filled.current = false;
      return;
    }
    if (filled.current || (needsData && !data.data)) return;
    filled.current = true;
    paramLists.set('message', []);
    state.load(defaultForm(variant, data.data));
    if (templateId) void chooseTemplate(templateId);
  }, [open, data.data, needsData, target, templateId, state, chooseTemplate]);

  const close = () => {
    paramLists.set('message', []);
    onClose();
  };

  const validationToast = (title: string, lines: string[]) => showToast({ kind: 'error', title, description: lines.join('\n'), key: `send-check-${target.variant}` });

  const doSend = async () => {
    const f = state.form.getValues();
    const params = mergedParams(paramsForStore(paramLists.get().message.list), paramsForStore(globals.data ?? []));
    try {
      await sender.mutateAsync({ variant, target, form: f, params });
    } catch (e) {
      if (variant.explainsSendFailure && !(isResponseError(e) && e.response.status === 403)) {
        const cause = isResponseError(e) ? (await errorToastFromAnswer(e.response, displayTexts())).description : String((e as Error)?.message ?? e);
        showToast({ kind: 'error', title: t('checks.sendTitle'), description: `${t('checks.sendFailed')}${cause ? ` (${cause})` : ''}` });
      } else fail(e);
      return;
    }
    showSuccess(variant.sent());
    if (variant.pinnable && pinned) return;
    paramLists.set('message', []);
    state.load(defaultForm(variant, data.data));
    onClose();
  };

  const submit = () => {
    if (!state.valid || sender.isPending) return;
    const f = state.form.getValues();
    const problems = objectProblems(variant, f);
    if (problems.length) return validationToast(t('checks.validationTitle'), problems);
    const checks = variant.checks?.(f, data.data) ?? [];
    if (checks.length) return validationToast(t('checks.schemaTitle'), checks);
    if (needsConfirmation(f.iteration)) {
      confirmDialog({ message: t('send.confirmLarge', { count: f.iteration }), onConfirm: () => doSend() });
      return;
    }
    void doSend();
  };

  const createTemplate = async (name: string) => {
    await runCreate(async () => {
      const body = templateFromForm(variant, state.form.getValues(), paramsForStore(paramLists.get().message.list));
      await calls.add(target, name, body);
      showSuccess(t('done.created'));
      setNaming(false);
    });
  };

  const tooltip = useMemo(
    () => paramTooltip({ localParams: messageParams.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setParamsOpen(true) }),
    [messageParams.list, globals.data],
  );
  const noTemplates = !templates.data || templates.data.length === 0;
  const iterationError = state.form.formState.errors.iteration?.message;
  const intervalError = state.form.formState.errors.interval?.message;

  let content: ReactNode;
  if (needsData && data.isPending) content = <Loading text={t('send.loading')} />;
  else if (needsData && data.error) {
    content = <Failure title={t('send.loadFailed')} error={data.error} retry={t('send.retry')} onRetry={() => void readAnew(qc, ['templates', 'form'])} />;
  } else {
    content = (
      <Form layout="vertical" component="div" className="zevu-send-form" aria-busy={loadingTemplate}>
        <MessageFields variant={variant} state={state} data={data.data} tooltip={tooltip} idPrefix={`send-${target.variant}`} />
      </Form>
    );
  }

  const title = (
    <Space size={8} className="zevu-send-title">
      <span>{t('send.title')}</span>
      <Typography.Text type="secondary" ellipsis>{subtitle ?? target.name}</Typography.Text>
    </Space>
  );

  return (
    <Drawer
      open={open}
      onClose={close}
      title={title}
      width={760}
      destroyOnHidden
      rootClassName="zevu-send-drawer"
      data-variant={target.variant}
      extra={
        variant.pinnable ? (
          <Tooltip title={pinned ? t('send.unpin') : t('send.pin')}>
            <Button
              type={pinned ? 'primary' : 'text'}
              icon={pinned ? <PushpinFilled /> : <PushpinOutlined />}
              aria-label={pinned ? t('send.unpin') : t('send.pin')}
              aria-pressed={pinned}
              onClick={() => setPinned(!pinned)}
            />
          </Tooltip>
        ) : null
      }
      footer={
        <div className="zevu-send-footer">
          <FieldRow id={`send-${target.variant}-iteration`} label={t('send.iteration')} help={iterationError} className="zevu-send-iteration">
            <InputNumber
              id={`send-${target.variant}-iteration`}
              min={1}
              max={MAX_ITERATIONS}
              precision={0}
              value={state.values.iteration}
              onChange={(n) => state.form.setValue('iteration', typeof n === 'number' ? n : 0, { shouldDirty: true, shouldValidate: true })}
            />
          </FieldRow>
          <InnerPopover
            content={
              <Form layout="vertical" component="div">
              <FieldRow id={`send-${target.variant}-interval`} label={t('send.interval')} help={intervalError} style={{ marginBottom: 0 }}>
                <Input
                  id={`send-${target.variant}-interval`}
                  placeholder={t('send.intervalPlaceholder')}
                  value={state.values.interval}
                  allowClear
                  onChange={(e) => state.form.setValue('interval', e.target.value, { shouldDirty: true, shouldValidate: true })}
                  style={{ width: 240 }}
                />
              </FieldRow>
              </Form>
            }
          >
            <Tooltip title={state.values.interval ? `${t('send.interval')}: ${state.values.interval}` : t('send.interval')}>
              <Button icon={<ClockCircleOutlined />} aria-label={t('send.intervalButton')} type={state.values.interval ? 'primary' : 'default'} ghost={!!state.values.interval} danger={!!intervalError} />
            </Tooltip>
          </InnerPopover>
          <Button type="primary" onClick={submit} loading={sender.isPending} disabled={!state.valid || sender.isPending || content === null} className="zevu-send-submit">
            {sender.isPending ? t('send.sending') : t('send.submit')}
          </Button>
        </div>
      }
    >
      <div className="zevu-send-toolbar">
        <Space wrap>
          <AssistantButton label={t('assistant.button')} sessionKey={chatAdapter.sessionKey} />
          <Button onClick={() => setParamsOpen(true)}>{t('params.open')}</Button>
          <Button onClick={state.insertParam}>{t('params.insert')}</Button>
          <Button onClick={() => setGlobalOpen(true)}>{t('params.global')}</Button>
          <Dropdown
            trigger={['click']}
            rootClassName="zevu-send-templates-menu"
            menu={{
              items: [
                { key: 'new', label: t('menu.createNew'), onClick: () => setNaming(true) },
                { key: 'choose', label: t('menu.chooseExisting'), disabled: noTemplates, onClick: () => setChoosing(true) },
              ],
            }}
          >
            <Button ref={templatesButton} loading={templates.isPending || loadingTemplate}>
              {t('menu.templates')} <DownOutlined />
            </Button>
          </Dropdown>
        </Space>
      </div>
      {content}
      <ParamsDrawer open={paramsOpen} list="message" onClose={() => setParamsOpen(false)} onSaved={(_l, renames) => state.rename(renames)} />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
      <NameDialog open={naming} busy={creating} onCancel={() => setNaming(false)} onConfirm={(n) => void createTemplate(n)} returnFocus={toTemplatesButton} />
      <ChooseTemplateDialog
        open={choosing}
        target={target}
        onCancel={() => setChoosing(false)}
        returnFocus={toTemplatesButton}
        onChoose={(id) => {
          setChoosing(false);
          void chooseTemplate(id);
        }}
      />
    </Drawer>
  );
}
