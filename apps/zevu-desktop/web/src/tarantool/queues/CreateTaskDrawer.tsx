// "Создание задачи": the payload (JSON, in the code editor) and the task's
// options in a section of their own; closing the section clears them.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Collapse, Drawer, Form, Input } from 'antd';
import { useEffect, useState } from 'react';
import { createQueueTask } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { CodeEditor } from '../../editor';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DrawerFooter } from '../../shared/DrawerFooter';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import { tarantoolKeys } from '../keys';
import { payloadProblem, taskOptionFields, taskOptionsToSend, type OptionValues } from '../tarantool';
import { tarantoolTexts } from '../texts';

export function CreateTaskDrawer({ broker, queueName, queueType, open, onClose, onCreated }: {
  broker: string; queueName: string; queueType: Model<'TarantoolQueueType'> | undefined; open: boolean; onClose: () => void; onCreated: () => void;
}) {
  const t = useTexts(tarantoolTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [data, setData] = useState('');
  const [values, setValues] = useState<OptionValues>({});
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useFocusReturn(open);
  useEffect(() => {
    if (open) {
      setData('');
      setValues({});
      setOptionsOpen(false);
      setTouched(false);
    }
  }, [open]);
  const fields = taskOptionFields(queueType);
  const { options, problems } = taskOptionsToSend(fields, values);
  const dataProblem = payloadProblem(data);
  const submit = async () => {
    setTouched(true);
    if (dataProblem || problems.length > 0) return;
    await run(async () => {
      await createQueueTask({
        brokerName: broker,
        queueName,
        tarantoolCreateTaskRequestDto: Object.keys(options).length > 0 ? { data, options } : { data },
      });
      showSuccess(t('tasks.created'));
      void readAnew(qc, tarantoolKeys.queue(broker, queueName));
      onCreated();
      onClose();
    });
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('tasks.drawer')}
      width={600}
      destroyOnHidden
      className="zevu-tnt-create-task"
      footer={<DrawerFooter cancel={t('common.cancel')} onCancel={onClose} submit={t('common.create')} onSubmit={() => void submit()} disabled={touched && (!!dataProblem || problems.length > 0)} busy={busy} />}
    >
      <Form layout="vertical" component="div">
        <Form.Item
          label={<span id="tnt-task-payload-label">{t('tasks.payload')}</span>}
          required
          validateStatus={touched && dataProblem ? 'error' : undefined}
          help={touched && dataProblem ? <span id="tnt-task-payload-help">{t(dataProblem === 'required' ? 'common.required' : 'tasks.badJson')}</span> : undefined}
        >
          <CodeEditor value={data} onChange={setData} language="json" resizable height={200} minHeight={200} maxHeight={400} ariaLabel={t('tasks.payload')} className="zevu-tnt-task-payload" />
        </Form.Item>
        <Collapse
          activeKey={optionsOpen ? ['options'] : []}
          onChange={(keys) => {
            const on = (Array.isArray(keys) ? keys : [keys]).includes('options');
            setOptionsOpen(on);
            if (!on) setValues({});
          }}
          items={[
            {
              key: 'options',
              label: t('tasks.options'),
              children: fields.map((f) => {
                const id = `tnt-task-${f.name}`;
                const v = values[f.name];
                const bad = problems.includes(f.name);
                return (
                  <FieldRow key={f.name} id={id} label={f.name} data-option={f.name} help={bad ? t(f.kind === 'hms' ? 'create.badHms' : 'create.badNumber') : undefined}>
                    <Input
                      id={id}
                      value={typeof v === 'string' ? v : ''}
                      placeholder={f.kind === 'hms' ? t('create.hms') : undefined}
                      inputMode={f.kind === 'number' ? 'numeric' : undefined}
                      onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
                    />
                  </FieldRow>
                );
              }),
            },
          ]}
        />
      </Form>
    </Drawer>
  );
}
