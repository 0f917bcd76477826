// The Excel kind: an uploaded workbook, its sheet, how the value is chosen,
// and the index. A file chosen is uploaded at once; a failed upload removes
// it and says why. A backend that does not take uploads is told once, and
// the editor says so instead of failing on every file.
import { paramsTexts } from './texts';
import { useTexts } from '../i18n';
import { UploadOutlined } from '@ant-design/icons';
import { Alert, Button, Checkbox, Form, Input, Select, Upload, type UploadFile } from 'antd';
import { useState } from 'react';
import { useWatch, type UseFormReturn } from 'react-hook-form';
import { uploadParamFile } from '../api/upload';
import { showSuccess, showToast } from '../shared/toast';
import { useExcelUploadServed } from './api';
import { EXCEL_SUB_TYPES, type AnyValue } from './kinds';
import { Field } from './ValueDrawer';

export function ExcelEditor({ form, open }: { form: UseFormReturn<AnyValue>; open: boolean }) {
  const tp = useTexts(paramsTexts);
  const { control } = form;
  const served = useExcelUploadServed(open);
  const [files, setFiles] = useState<UploadFile[]>([]);
  const [uploaded, setUploaded] = useState(false);
  const path = useWatch({ control, name: 'path' });
  const setPath = (v: string | undefined) => form.setValue('path', v, { shouldDirty: true, shouldValidate: true });
  const notServed = served.data === false;
  const enabled = uploaded;

  return (
    <>
      {notServed && <Alert type="warning" showIcon message={tp('excel.notServed')} style={{ marginBottom: 12 }} />}
      <Form.Item label={tp('excel.file')} htmlFor="param-value-file" validateStatus={form.formState.errors.path ? 'error' : undefined} help={form.formState.errors.path?.message}>
        <Upload
          id="param-value-file"
          maxCount={1}
          accept=".xlsx,.xls"
          fileList={files}
          disabled={notServed || served.isPending}
          customRequest={async ({ file, onSuccess, onError }) => {
            try {
              const answer = await uploadParamFile(file as Blob);
              setPath(answer?.name || (file as File).name);
              setUploaded(true);
              setFiles([{ uid: String(Date.now()), name: (file as File).name, status: 'done' }]);
              showSuccess(tp('excel.uploaded'));
              onSuccess?.(answer);
            } catch (e) {
              setFiles([]);
              setUploaded(false);
              setPath(undefined);
              showToast({ kind: 'error', description: (e as Error).message });
              onError?.(e as Error);
            }
          }}
          onRemove={() => {
            setFiles([]);
            setUploaded(false);
            setPath(undefined);
          }}
        >
          <Button icon={<UploadOutlined />} disabled={notServed || served.isPending}>
            {tp('excel.choose')}
          </Button>
        </Upload>
        {path && files.length === 0 && <div style={{ marginTop: 4, opacity: 0.7 }}>{path}</div>}
      </Form.Item>
      <Field control={control} name="sheet" label={tp('excel.sheet')} tooltip={tp('excel.tooltips.sheet')}>
        {({ id, value, onChange }) => <Input id={id} disabled={!enabled} value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
      </Field>
      <Field control={control} name="subType" label={tp('excel.subType')} tooltip={tp('excel.tooltips.subType')}>
        {({ id, value, onChange }) => (
          <Select
            id={id}
            disabled={!enabled}
            value={value as string | undefined}
            onChange={onChange}
            options={EXCEL_SUB_TYPES.map((s) => ({ value: s, label: tp(`excelTypes.${s}`) }))}
          />
        )}
      </Field>
      <Field control={control} name="index" label={tp('excel.index')} tooltip={tp('excel.tooltips.index')}>
        {({ id, value, onChange }) => <Input id={id} disabled={!enabled} value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
      </Field>
      <Field control={control} name="headers" label={tp('excel.headers')} tooltip={tp('excel.tooltips.headers')}>
        {({ id, value, onChange }) => (
          <Checkbox id={id} disabled={!enabled} checked={!!value} onChange={(e) => onChange(e.target.checked)}>
            {tp('excel.headers')}
          </Checkbox>
        )}
      </Field>
      <Field control={control} name="condition" label={tp('excel.condition')}>
        {({ id, value, onChange }) => <Input id={id} value={(value as string) ?? ''} onChange={(e) => onChange(e.target.value)} />}
      </Field>
    </>
  );
}
