// The preview fields of one column: label and JSON path pairs, shown as
// chips "label : path" that can be edited or deleted; kept as long as the table.
import { Button, Form, Input, Modal, Tag } from 'antd';
import { useState } from 'react';
import { useTexts } from '../../i18n';
import { parsePath, type PreviewField } from './preview';
import { messageTableTexts } from './texts';

export function PreviewDialog({
  column, fields, onClose, onSave,
}: { column: string; fields: readonly PreviewField[]; onClose: () => void; onSave: (fields: PreviewField[]) => void }) {
  const t = useTexts(messageTableTexts);
  const [list, setList] = useState<PreviewField[]>([...fields]);
  const [editing, setEditing] = useState<number | null>(null);
  const [form] = Form.useForm<PreviewField>();

  const submit = (v: PreviewField) => {
    const field = { label: v.label.trim(), path: v.path.trim() };
    setList((l) => (editing === null ? [...l, field] : l.map((f, i) => (i === editing ? field : f))));
    setEditing(null);
    form.resetFields();
  };

  return (
    <Modal
      open
      title={t('preview.title', { column })}
      onCancel={onClose}
      className="zevu-mt-preview-dialog"
      footer={[
        <Button key="close" onClick={onClose}>
          {t('preview.close')}
        </Button>,
        <Button key="save" type="primary" onClick={() => onSave(list)}>
          {t('preview.save')}
        </Button>,
      ]}
    >
      <Form form={form} layout="inline" onFinish={submit} className="zevu-mt-preview-form">
        <Form.Item name="label" label={t('preview.label')} rules={[{ required: true, whitespace: true, message: t('preview.labelRequired') }]}>
          <Input />
        </Form.Item>
        <Form.Item
          name="path"
          label={t('preview.path')}
          rules={[
            { required: true, whitespace: true, message: t('preview.pathRequired') },
          ]}
        >
          <Input placeholder="payload.items[0].id" />
        </Form.Item>
        <Form.Item>
          <Button htmlType="submit">{editing === null ? t('preview.add') : t('preview.save')}</Button>
        </Form.Item>
      </Form>
      <div className="zevu-mt-preview-chips">
        {list.map((f, i) => (
          <Tag
            key={`${f.label}-${f.path}-${i}`}
            closable
            closeIcon={<span aria-label={t('preview.remove', { field: f.label })}>×</span>}
            onClose={(e) => {
              e.preventDefault();
              setList((l) => l.filter((_, j) => j !== i));
              if (editing === i) setEditing(null);
            }}
            className="zevu-mt-preview-chip"
            data-valid={parsePath(f.path) ? 'true' : 'false'}
          >
            <button
              type="button"
              className="zevu-mt-chip-edit"
              aria-label={t('preview.edit', { field: `${f.label} : ${f.path}` })}
              onClick={() => {
                setEditing(i);
                form.setFieldsValue(f);
              }}
            >
              {`${f.label} : ${f.path}`}
            </button>
          </Tag>
        ))}
      </div>
    </Modal>
  );
}
