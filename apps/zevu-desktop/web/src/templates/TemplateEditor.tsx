// The editor of one template: its name (edited in place), the family's
// selectors and editors, its parameters, and "Использовать шаблон",
// "Поделиться шаблоном", "Отмена", "Сохранить изменения".
import { Button, Form, Space, Typography } from 'antd';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { showSuccess, showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { GlobalParamsDrawer, paramLists, ParamsDrawer, paramsForStore, paramTooltip, useGlobalParams, useParamList } from '../params';
import { useSubmit } from '../shared/dialogs';
import { useTakenRead } from '../shared/startedReads';
import { startedTemplateReads, useFormData, useTemplate, useTemplateCalls, type TemplateRecord } from './api';
import { templatesKeys } from './keys';
import { schemaProblems } from './kafkaSchema';
import { templateParams } from './legacy';
import { MessageFields } from './MessageFields';
import { NAME_MAX } from './NameDialog';
import { Failure, Loading } from './states';
import { templatesTexts } from './texts';
import { useMessageForm } from './useMessageForm';
import { formFromTemplate, objectProblems, templateFromForm, type SendTarget } from './variants';

export interface TemplateEditorProps {
  target: SendTarget;
  id: number;
  onDirtyChange: (dirty: boolean) => void;
  onUse: (id: number) => void;
  /** "Поделиться шаблоном"; none: no button (sharing is off) */
  onShare?: (h: { id: number; name?: string }) => void;
}

/** The problems that stop a save, in one list: the serialisers' schemas (Kafka), the objects, the name. */
export function saveProblems(target: SendTarget, f: Parameters<typeof objectProblems>[1], name: string, serdes: Parameters<typeof schemaProblems>[1]): string[] {
  const out: string[] = [];
  if (target.variant === 'kafka-topic') out.push(...schemaProblems(f, serdes));
  out.push(...objectProblems(target.variant, f));
  if (name.trim() === '') out.push('Empty name');
  return out;
}

export function TemplateEditor({ target, id, onDirtyChange, onUse, onShare }: TemplateEditorProps) {
  const t = useTexts(templatesTexts);
  // The read its choice started (still running or just done) is this opening's fresh read.
  const record = useTemplate(id, useTakenRead(startedTemplateReads, templatesKeys.template(id)));
  const data = useFormData(target);
  const state = useMessageForm(target.variant, data.data, 'template', false);
  const list = useParamList('template');
  const globals = useGlobalParams();
  const calls = useTemplateCalls();
  const fail = useFailure();
  const [name, setName] = useState('');
  const [baseline, setBaseline] = useState<{ name: string; params: string } | null>(null);
  const { busy: saving, run } = useSubmit(fail);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const loaded = useRef<TemplateRecord | null>(null);

  const fill = (r: TemplateRecord) => {
    loaded.current = r;
    state.load(formFromTemplate(target.variant, r.template));
    const params = templateParams(r.template);
    paramLists.set('template', params);
    setName(r.name ?? '');
    setBaseline({ name: r.name ?? '', params: JSON.stringify(paramLists.get().template.list) });
  };

  // The form follows the stored template: on selection and after a save.
  // Filled before the page is painted, and the fields are first drawn
  // filled: an editor made empty and then given the text (and its language)
  // costs as much again.
  useLayoutEffect(() => {
    if (record.data && record.data !== loaded.current) fill(record.data);
  }, [record.data]);

  const dirty = !!baseline && (state.form.formState.isDirty || name !== baseline.name || JSON.stringify(list.list) !== baseline.params);
  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);
  useEffect(() => () => onDirtyChange(false), [onDirtyChange]);

  const tooltip = useMemo(() => paramTooltip({ localParams: list.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setParamsOpen(true) }), [list.list, globals.data]);

  const save = async () => {
    const r = record.data;
    if (!r) return;
    const f = state.form.getValues();
    const problems = saveProblems(target, f, name, data.data?.serdes);
    if (problems.length) {
      showToast({ kind: 'error', title: t('checks.validationTitle'), description: problems.join('\n'), key: 'template-save-check' });
      return;
    }
    await run(async () => {
      await calls.update(id, { name: name.trim(), queue: r.queue, template: templateFromForm(target.variant, f, paramsForStore(paramLists.get().template.list)) });
      showSuccess(t('done.updated'));
    });
  };

  if (record.isPending || (record.data && baseline === null)) return <Loading text={t('editor.loading')} className="zevu-template-editor" />;
  if (record.error) return <Failure className="zevu-template-editor" title={t('editor.loadFailed')} error={record.error} retry={t('editor.retry')} onRetry={() => void record.refetch()} />;

  return (
    <div className="zevu-template-editor" data-template={id}>
      <Typography.Title
        level={4}
        className="zevu-template-title"
        editable={{ text: name, onChange: setName, maxLength: NAME_MAX, tooltip: t('editor.rename'), triggerType: ['icon', 'text'] }}
      >
        {name}
      </Typography.Title>
      <Space wrap className="zevu-template-params">
        <Button onClick={() => setParamsOpen(true)}>{t('params.open')}</Button>
        <Button onClick={state.insertParam}>{t('params.insert')}</Button>
        <Button onClick={() => setGlobalOpen(true)}>{t('params.global')}</Button>
      </Space>
      {data.error ? <Failure title={t('send.loadFailed')} error={data.error} retry={t('send.retry')} onRetry={() => void data.refetch()} /> : null}
      <Form layout="vertical" component="div" className="zevu-template-form">
        <MessageFields variant={target.variant} state={state} data={data.data} tooltip={tooltip} idPrefix={`template-${target.variant}`} />
      </Form>
      <div className="zevu-template-buttons">
        <Space wrap>
          <Button onClick={() => onUse(id)}>{t('editor.use')}</Button>
          {onShare ? <Button onClick={() => onShare({ id, name: record.data?.name })}>{t('editor.share')}</Button> : null}
        </Space>
        <Space wrap>
          <Button disabled={!dirty || saving} onClick={() => record.data && fill(record.data)}>
            {t('editor.cancel')}
          </Button>
          <Button type="primary" disabled={!dirty} loading={saving} onClick={() => void save()}>
            {t('editor.save')}
          </Button>
        </Space>
      </div>
      <ParamsDrawer open={paramsOpen} list="template" onClose={() => setParamsOpen(false)} onSaved={(_l, renames) => state.rename(renames)} />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
    </div>
  );
}
