// "Создание схемы": the format, the naming strategy with what it needs, the
// generated subject name, normalisation and the schema. Only the subject,
// the schema, its type and the normalisation are sent.
import { Button, Drawer, Form, Input, Radio, Select, Switch } from 'antd';
import { useEffect, useState } from 'react';
import { createSubjectVersion } from '../../../api/gen/operations';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { recordName, SCHEMA_TYPES, STRATEGIES, subjectName, type SchemaType, type Strategy } from '../naming';
import { componentTexts } from '../texts';

export function CreateSchemaDrawer({ open, onClose, cluster, onCreated }: { open: boolean; onClose: () => void; cluster: string; onCreated: () => void }) {
  const t = useTexts(componentTexts);
  const fail = useFailure();
  const [type, setType] = useState<SchemaType>('JSON');
  const [strategy, setStrategy] = useState<Strategy | undefined>();
  const [topic, setTopic] = useState('');
  const [part, setPart] = useState<'key' | 'value'>('value');
  const [custom, setCustom] = useState('');
  const [normalize, setNormalize] = useState(true);
  const [schema, setSchema] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    setType('JSON');
    setStrategy(undefined);
    setTopic('');
    setPart('value');
    setCustom('');
    setNormalize(true);
    setSchema('');
  }, [open]);

  const record = recordName(schema, type);
  const subject = subjectName({ strategy, topic, part, record, custom });
  const ready = !!subject && schema.trim() !== '';
  const create = async () => {
    setBusy(true);
    try {
      await createSubjectVersion({ brokerName: cluster, subjectName: subject, kafkaSrNewVersionRequest: { schema, schemaType: type, normalize } });
      showSuccess(t('sr.created'));
      onCreated();
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  const needsTopic = strategy === 'Topic Name' || strategy === 'Topic + Record Name';
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('sr.createTitle')}
      width={720}
      className="zevu-kafka-sr-create"
      destroyOnHidden
      footer={
        <Button type="primary" disabled={!ready} loading={busy} onClick={() => void create()}>
          {t('create')}
        </Button>
      }
    >
      <Form layout="vertical">
        <FieldRow id="sr-format" label={t('sr.format')}>
          <Select<SchemaType> id="sr-format" value={type} onChange={setType} options={SCHEMA_TYPES.map((v) => ({ value: v, label: v }))} />
        </FieldRow>
        <FieldRow id="sr-strategy" label={t('sr.strategy')} required>
          <Select<Strategy> id="sr-strategy" value={strategy} onChange={setStrategy} options={STRATEGIES.map((v) => ({ value: v, label: v }))} />
        </FieldRow>
        {needsTopic ? (
          <FieldRow id="sr-topic" label={t('sr.topic')} required>
            <Input id="sr-topic" value={topic} onChange={(e) => setTopic(e.target.value)} />
          </FieldRow>
        ) : null}
        {strategy === 'Topic Name' ? (
          <Radio.Group value={part} onChange={(e) => setPart(e.target.value)} aria-label={t('sr.part')} className="zevu-kafka-sr-part">
            <Radio value="key">{t('sr.key')}</Radio>
            <Radio value="value">{t('sr.value')}</Radio>
          </Radio.Group>
        ) : null}
        {strategy === 'Custom' ? (
          <FieldRow id="sr-custom" label={t('sr.customName')} required>
            <Input id="sr-custom" value={custom} onChange={(e) => setCustom(e.target.value)} />
          </FieldRow>
        ) : null}
        <FieldRow id="sr-generated" label={t('sr.generated')}>
          <Input id="sr-generated" value={subject} readOnly />
        </FieldRow>
        <FieldRow id="sr-normalize" label={t('sr.normalize')}>
          <Switch id="sr-normalize" checked={normalize} onChange={setNormalize} />
        </FieldRow>
        <div className="zevu-field-label">{t('sr.paste')}</div>
        <CodeEditor value={schema} onChange={setSchema} schemaType={type} resizable minHeight={400} maxHeight={600} ariaLabel={t('sr.paste')} />
      </Form>
    </Drawer>
  );
}
