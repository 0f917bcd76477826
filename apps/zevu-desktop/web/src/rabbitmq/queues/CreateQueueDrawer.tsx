// "Создание очереди": type and name, the three flags (preset by the type,
// Exclusive and Durable locking each other), the type's optional
// arguments and the extra rows.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Divider, Drawer, Form, Input, Select, Space } from 'antd';
import { useEffect, useState } from 'react';
import { createRabbitQueue } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DrawerFooter } from '../../shared/DrawerFooter';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { rabbitmqTexts } from '../texts';
import { useRefreshQueues } from './actions';
import { QUEUE_TYPES, TYPE_LABELS, X_FIELDS, checkShown, emptyQueueForm, formProblems, isNumberText, lockedFlags, queueRequest, withType, type QueueForm } from './queueForm';

export function CreateQueueDrawer({ broker, open, onClose }: { broker: string; open: boolean; onClose: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const refresh = useRefreshQueues(broker);
  const [form, setForm] = useState<QueueForm>(emptyQueueForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setForm(emptyQueueForm());
      setTouched(false);
    }
  }, [open]);
  const change = (f: QueueForm) => {
    setForm(f);
    setTouched(true);
  };
  const problems = formProblems(form);
  const locked = lockedFlags(form);
  const submit = async () => {
    await run(async () => {
      await createRabbitQueue({ brokerName: broker, queueName: form.name.trim(), rabbitCreateQueueRequest: queueRequest(form) });
      showSuccess(t('create.created'));
      refresh();
      onClose();
    });
  };
  const setX = (name: string, v: string | boolean | undefined) => change({ ...form, x: { ...form.x, [name]: v } });
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('create.title')}
      width={560}
      destroyOnHidden
      className="zevu-rabbit-create-queue"
      footer={<DrawerFooter cancel={t('common.cancel')} onCancel={onClose} submit={t('common.apply')} onSubmit={() => void submit()} disabled={!touched || problems.length > 0} busy={busy} />}
    >
      <Form layout="vertical" component="div">
        <FieldRow id="rabbit-queue-type" label={t('create.type')} required>
          <Select
            id="rabbit-queue-type"
            value={form.type}
            onChange={(v) => change(withType(form, v))}
            options={QUEUE_TYPES.map((q) => ({ value: q, label: TYPE_LABELS[q] }))}
          />
        </FieldRow>
        <FieldRow id="rabbit-queue-name" label={t('create.name')} required help={touched && !form.name.trim() ? t('common.required') : undefined}>
          <Input id="rabbit-queue-name" value={form.name} onChange={(e) => change({ ...form, name: e.target.value })} />
        </FieldRow>
        {form.type === 'CLASSIC' ? (
          <Space size="large" className="zevu-rabbit-flags">
            <Checkbox checked={form.exclusive} disabled={locked.exclusive} onChange={(e) => change({ ...form, exclusive: e.target.checked })}>
              {t('create.exclusive')}
            </Checkbox>
            <Checkbox checked={form.durable} disabled={locked.durable} onChange={(e) => change({ ...form, durable: e.target.checked })}>
              {t('create.durable')}
            </Checkbox>
            <Checkbox checked={form.autoDelete} onChange={(e) => change({ ...form, autoDelete: e.target.checked })}>
              {t('create.autoDelete')}
            </Checkbox>
          </Space>
        ) : null}
        {form.type === 'STREAM' ? (
          <Checkbox checked={form.autoDelete} onChange={(e) => change({ ...form, autoDelete: e.target.checked })}>
            {t('create.autoDelete')}
          </Checkbox>
        ) : null}
        <Divider orientation="left" plain>
          {t('create.optional')}
        </Divider>
        {X_FIELDS[form.type].map((f) => {
          const id = `rabbit-queue-${f.name}`;
          const v = form.x[f.name];
          if (f.kind === 'check') {
            return (
              <Form.Item key={f.name}>
                <Checkbox id={id} checked={checkShown(form, f)} onChange={(e) => setX(f.name, e.target.checked)}>
                  {f.label}
                </Checkbox>
              </Form.Item>
            );
          }
          if (f.kind === 'select') {
            return (
              <FieldRow key={f.name} id={id} label={f.label}>
                <Select
                  id={id}
                  value={typeof v === 'string' ? v : ''}
                  onChange={(s) => setX(f.name, s || undefined)}
                  options={[{ value: '', label: t('create.notSet') }, ...(f.options ?? []).map((o) => ({ value: o, label: o }))]}
                />
              </FieldRow>
            );
          }
          const text = typeof v === 'string' ? v : '';
          const bad = f.kind === 'number' && text.trim() !== '' && !isNumberText(text);
          return (
            <FieldRow key={f.name} id={id} label={f.label} help={bad ? t('create.number') : undefined}>
              <Input id={id} inputMode={f.kind === 'number' ? 'numeric' : undefined} value={text} onChange={(e) => setX(f.name, e.target.value)} />
            </FieldRow>
          );
        })}
        <Divider orientation="left" plain>
          {t('create.extra')}
        </Divider>
        {form.extra.map((r, i) => (
          <div className="zevu-rabbit-extra-row" key={i} data-row={i}>
            <FieldRow id={`rabbit-extra-key-${i}`} label={t('create.param')} required>
              <Input id={`rabbit-extra-key-${i}`} value={r.key} onChange={(e) => change({ ...form, extra: form.extra.map((x, j) => (j === i ? { ...x, key: e.target.value } : x)) })} />
            </FieldRow>
            <FieldRow id={`rabbit-extra-value-${i}`} label={t('create.value')} required>
              <Input id={`rabbit-extra-value-${i}`} value={r.value} onChange={(e) => change({ ...form, extra: form.extra.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)) })} />
            </FieldRow>
            <Button
              type="text"
              icon={<DeleteOutlined />}
              aria-label={t('create.removeParam')}
              style={{ marginTop: 30 }}
              onClick={() => change({ ...form, extra: form.extra.filter((_x, j) => j !== i) })}
            />
          </div>
        ))}
        <Button icon={<PlusOutlined />} onClick={() => change({ ...form, extra: [...form.extra, { key: '', value: '' }] })}>
          {t('create.addParam')}
        </Button>
      </Form>
    </Drawer>
  );
}
