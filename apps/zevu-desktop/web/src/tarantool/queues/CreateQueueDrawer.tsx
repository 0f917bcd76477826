// "Создание очереди": name, type and the type's options; durations typed as
// "чч:мм:сс" go out in microseconds, empty options not at all.
import { InfoCircleOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Checkbox, Divider, Drawer, Form, Input, Select, Tooltip } from 'antd';
import { useEffect, useState } from 'react';
import { createTarantoolQueue } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DrawerFooter } from '../../shared/DrawerFooter';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import { tarantoolKeys } from '../keys';
import { QUEUE_TYPES, STORAGE_MODES, optionsToSend, queueOptionFields, type OptionValues, type QueueType } from '../tarantool';
import { tarantoolTexts } from '../texts';

export function CreateQueueDrawer({ broker, open, onClose }: { broker: string; open: boolean; onClose: () => void }) {
  const t = useTexts(tarantoolTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [name, setName] = useState('');
  const [type, setType] = useState<QueueType>('FIFO');
  const [values, setValues] = useState<OptionValues>({});
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open);
  useEffect(() => {
    if (open) {
      setName('');
      setType('FIFO');
      setValues({});
      setTouched(false);
    }
  }, [open]);
  const fields = queueOptionFields(type);
  const { options, problems } = optionsToSend(fields, values);
  const nameMissing = name.trim() === '';
  const submit = async () => {
    setTouched(true);
    if (nameMissing || problems.length > 0) return;
    await run(async () => {
      await createTarantoolQueue({
        brokerName: broker,
        queueName: name.trim(),
        type,
        tarantoolCreateQueueRequestDto: Object.keys(options).length > 0 ? { options } : {},
      });
      showSuccess(t('create.created'));
      void readAnew(qc, tarantoolKeys.queues(broker));
      onClose();
    });
  };
  const set = (k: string, v: string | boolean) => setValues({ ...values, [k]: v });
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('create.title')}
      width={520}
      destroyOnHidden
      className="zevu-tnt-create-queue"
      footer={<DrawerFooter cancel={t('common.cancel')} onCancel={onClose} submit={t('common.create')} onSubmit={() => void submit()} disabled={touched && (nameMissing || problems.length > 0)} busy={busy} />}
    >
      <Form layout="vertical" component="div">
        <FieldRow id="tnt-queue-name" label={t('create.name')} required help={touched && nameMissing ? t('common.required') : undefined}>
          <Input id="tnt-queue-name" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
        </FieldRow>
        <FieldRow id="tnt-queue-type" label={t('create.type')} required>
          <Select<QueueType> id="tnt-queue-type" value={type} onChange={setType} options={QUEUE_TYPES.map((v) => ({ value: v, label: v }))} />
        </FieldRow>
        <Divider orientation="left" plain>
          {t('create.options')}
        </Divider>
        {fields.map((f) => {
          const id = `tnt-queue-${f.name}`;
          const label = t(`create.${f.name}`);
          const v = values[f.name];
          if (f.kind === 'check') {
            const tip = f.name === 'on_task_change' || f.name === 'temporary' || f.name === 'if_not_exists' ? t(`create.tip.${f.name}`) : '';
            return (
              <Form.Item key={f.name} className="zevu-tnt-check" data-option={f.name}>
                <Checkbox id={id} checked={v === true} onChange={(e) => set(f.name, e.target.checked)}>
                  {label}
                </Checkbox>
                <Tooltip title={tip}>
                  <InfoCircleOutlined aria-label={tip} role="img" tabIndex={0} />
                </Tooltip>
              </Form.Item>
            );
          }
          const text = typeof v === 'string' ? v : '';
          if (f.kind === 'mode') {
            return (
              <FieldRow key={f.name} id={id} label={label} data-option={f.name}>
                <Select id={id} allowClear value={text || undefined} onChange={(s?: string) => set(f.name, s ?? '')} options={STORAGE_MODES.map((m) => ({ value: m, label: m }))} />
              </FieldRow>
            );
          }
          const bad = problems.includes(f.name);
          return (
            <FieldRow key={f.name} id={id} label={label} data-option={f.name} help={bad ? t(f.kind === 'hms' ? 'create.badHms' : 'create.badNumber') : undefined}>
              <Input id={id} value={text} placeholder={f.kind === 'hms' ? t('create.hms') : undefined} inputMode={f.kind === 'number' ? 'numeric' : undefined} onChange={(e) => set(f.name, e.target.value)} />
            </FieldRow>
          );
        })}
      </Form>
    </Drawer>
  );
}
