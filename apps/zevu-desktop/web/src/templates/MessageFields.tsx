// The family's fields of a message: the header fields (selects, inputs,
// check boxes) and the code editors, as the send drawer and the template
// editor show them.
import { QuestionCircleOutlined } from '@ant-design/icons';
import { AutoComplete, Button, Checkbox, Form, Select, Space, Tooltip } from 'antd';
import { CodeEditor, looksLikeJson, ParamInput, type ParamTooltipProps } from '../editor';
import { useTexts } from '../i18n';
import { FieldRow } from '../shared/form';
import { sampleText } from './kafkaSchema';
import { InnerPopover } from './InnerPopover';
import { templatesTexts } from './texts';
import type { MessageFormState } from './useMessageForm';
import type { EditorField, FormData, Variant } from './variants';

/** The properties a RabbitMQ message may carry. */
export const RABBIT_PROPERTIES = [
  'content_type', 'content_encoding', 'priority', 'correlation_id', 'reply_to', 'expiration', 'message_id', 'timestamp', 'type', 'user_id', 'app_id', 'cluster_id',
];

const HEIGHT: Record<EditorField, number> = { key: 80, content: 200, payload: 250, body: 250, headers: 120, properties: 120 };

export interface MessageFieldsProps {
  variant: Variant;
  state: MessageFormState;
  data?: FormData;
  tooltip: ParamTooltipProps;
  /** the ids of the fields start with it (two forms may be on one page) */
  idPrefix: string;
  readOnly?: boolean;
}

export function MessageFields({ variant, state, data, tooltip, idPrefix, readOnly }: MessageFieldsProps) {
  const t = useTexts(templatesTexts);
  const v = variant;
  const { values, form } = state;
  const errors = form.formState.errors;
  const id = (f: string) => `${idPrefix}-${f}`;
  const opts = { shouldDirty: true, shouldValidate: true };
  const serdeOptions = (list: { name?: string; description?: string }[] | undefined, current: string | undefined) => {
    const names = (list ?? []).map((s) => ({ value: s.name ?? '', label: s.name ?? '', title: s.description }));
    if (current && !names.some((n) => n.value === current)) names.push({ value: current, label: current, title: undefined });
    return names;
  };

  const header = v.fields.map((f) => {
    switch (f) {
      case 'partition':
        return (
          <FieldRow key={f} id={id(f)} label={t('fields.partition')} className="zevu-send-field" data-field={f}>
            <Select
              id={id(f)}
              value={values.partition}
              disabled={readOnly}
              onChange={(p: number) => form.setValue('partition', p, opts)}
              options={(data?.partitions ?? (values.partition !== undefined ? [values.partition] : [])).map((p) => ({ value: p, label: t('fields.partitionOption', { partition: p }) }))}
              style={{ minWidth: 140 }}
            />
          </FieldRow>
        );
      case 'keySerde':
      case 'valueSerde':
        return (
          <FieldRow key={f} id={id(f)} label={t(`fields.${f}`)} className="zevu-send-field" data-field={f}>
            <Select
              id={id(f)}
              value={values[f]}
              disabled={readOnly}
              onChange={(s: string) => {
                // A text still as the last serialiser's sample (or empty) becomes the new one's sample.
                const list = f === 'keySerde' ? data?.serdes?.key : data?.serdes?.value;
                const field = f === 'keySerde' ? 'key' : 'content';
                const before = sampleText(list?.find((x) => x.name === values[f]));
                const text = form.getValues(field);
                form.setValue(f, s, opts);
                if (!readOnly && (text.trim() === '' || text === before)) state.edit(field, sampleText(list?.find((x) => x.name === s)));
              }}
              options={serdeOptions(f === 'keySerde' ? data?.serdes?.key : data?.serdes?.value, values[f])}
              style={{ minWidth: 180 }}
            />
          </FieldRow>
        );
      case 'deliveryMode':
        return (
          <FieldRow key={f} id={id(f)} label={t('fields.deliveryMode')} className="zevu-send-field" data-field={f}>
            <Select
              id={id(f)}
              value={values.deliveryMode}
              disabled={readOnly}
              onChange={(m: typeof values.deliveryMode) => form.setValue('deliveryMode', m, opts)}
              options={[{ value: 'NON_PERSISTENT', label: 'NON_PERSISTENT' }, { value: 'PERSISTENT', label: 'PERSISTENT' }]}
              style={{ minWidth: 180 }}
            />
          </FieldRow>
        );
      case 'payloadEncoding':
        return (
          <FieldRow key={f} id={id(f)} label={t('fields.payloadEncoding')} className="zevu-send-field" data-field={f}>
            <Select
              id={id(f)}
              value={values.payloadEncoding}
              disabled={readOnly}
              onChange={(m: typeof values.payloadEncoding) => form.setValue('payloadEncoding', m, opts)}
              options={[{ value: 'STRING', label: 'STRING' }, { value: 'BASE64', label: 'BASE64' }]}
              style={{ minWidth: 140 }}
            />
          </FieldRow>
        );
      case 'routingKey':
        return (
          <FieldRow key={f} id={id(f)} label={t('fields.routingKey')} className="zevu-send-field zevu-send-field-wide" data-field={f}>
            <ParamInput
              id={id(f)}
              aria-label={t('fields.routingKey')}
              value={values.routingKey}
              disabled={readOnly}
              onChange={(text) => state.edit('routingKey', text)}
              anchorFieldName="routingKey"
              setCursorParams={state.onCursor}
              paramTooltipProps={tooltip}
            />
          </FieldRow>
        );
      case 'subject':
        if ((data?.subjects?.length ?? 0) === 0) return null;
        return (
          <FieldRow
            key={f}
            id={id(f)}
            label={t('fields.subject')}
            required
            className="zevu-send-field"
            data-field={f}
            help={errors.subject?.message}
          >
            {/* A concrete subject, typed or taken from the stream's subjects (a wildcard one to finish by hand). */}
            <AutoComplete
              id={id(f)}
              value={values.subject}
              placeholder={t('fields.subjectPlaceholder')}
              disabled={readOnly}
              onChange={(s: string) => form.setValue('subject', s, opts)}
              options={(data?.subjects ?? []).map((s) => ({ value: s, label: s }))}
              // Only the subjects that hold what is typed: a list that takes none of it stays closed.
              filterOption={(typed, o) => String(o?.value ?? '').toLowerCase().includes(typed.toLowerCase())}
              style={{ minWidth: 220 }}
            />
          </FieldRow>
        );
      case 'createMessageId':
        return (
          <Form.Item key={f} className="zevu-send-field" data-field={f}>
            <Checkbox id={id(f)} checked={values.createMessageId} disabled={readOnly} onChange={(e) => form.setValue('createMessageId', e.target.checked, opts)}>
              {t('fields.createMessageId')}
            </Checkbox>
            <Tooltip title={t('fields.createMessageIdHint')}>
              <QuestionCircleOutlined aria-label={t('fields.createMessageIdHint')} tabIndex={0} />
            </Tooltip>
          </Form.Item>
        );
      case 'durable':
        return (
          <Form.Item key={f} className="zevu-send-field" data-field={f}>
            <Checkbox id={id(f)} checked={values.durable} disabled={readOnly} onChange={(e) => form.setValue('durable', e.target.checked, opts)}>
              {t('fields.durable')}
            </Checkbox>
          </Form.Item>
        );
      default:
        return null;
    }
  });

  return (
    <>
      {v.fields.length > 0 ? <Space wrap size={[16, 0]} className="zevu-send-header" align="start">{header}</Space> : null}
      {v.editors.map((f) => {
        const text = values[f];
        const json = f === 'headers' || f === 'properties' || looksLikeJson(text);
        return (
          <div key={f} className="zevu-send-editor" data-field={f}>
            <div className="zevu-send-editor-label" id={id(`${f}-label`)}>
              {t(`fields.${f}`)}
              {f === 'properties' ? (
                <InnerPopover
                  title={t('fields.propertiesHelp')}
                  content={
                    <div className="zevu-rabbit-properties-help">
                      {t('fields.propertiesHelpText')}
                      <ul>{RABBIT_PROPERTIES.map((p) => <li key={p}><code>{p}</code></li>)}</ul>
                    </div>
                  }
                >
                  <Button type="text" size="small" icon={<QuestionCircleOutlined />} aria-label={t('fields.propertiesHelp')} />
                </InnerPopover>
              ) : null}
            </div>
            <CodeEditor
              value={text}
              onChange={(s) => state.edit(f, s)}
              language={json ? 'json' : 'plaintext'}
              height={HEIGHT[f]}
              resizable
              minHeight={60}
              readOnly={readOnly}
              anchorFieldName={f}
              setCursorParams={state.onCursor}
              paramTooltipProps={tooltip}
              ariaLabel={t(`fields.${f}`)}
              className={`zevu-send-editor-${f}`}
            />
          </div>
        );
      })}
    </>
  );
}
