// "Добавление параметров": the scenario's start variables, the inputs of
// every run. The drawer works on a copy; "Сохранить" saves the scenario
// with them. A variable's kind and value are set in "Изменить значение".
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Alert, Button, Drawer, Empty, Form, Input, InputNumber, Radio, Select, Space, type InputRef } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTexts } from '../../i18n';
import { useGlobalParams } from '../../params';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import {
  defaultValue, duplicateNames, listValid, nameProblem, NESTED_KINDS, nextVariableName, rowsOf, storedOf, valueProblem, VARIABLE_KINDS,
  type StoredVariable, type VariableKind, type VariableRow,
} from './startVariables';
import { editorTexts } from './texts';

export interface StartVariablesDrawerProps {
  open: boolean;
  variables: StoredVariable[] | undefined;
  /** saves the scenario with these variables; true when it was stored */
  onSave: (variables: StoredVariable[]) => Promise<boolean>;
  onClose: () => void;
  saving: boolean;
}

function useParamKeys(enabled: boolean): string[] {
  const params = useGlobalParams(enabled);
  return useMemo(() => [...new Set((params.data ?? []).map((p) => p.key ?? '').filter(Boolean))], [params.data]);
}

/** The value field of a kind (not OBJECT). */
function ValueField({ id, row, onChange, paramKeys, label }: { id: string; row: VariableRow; onChange: (v: unknown) => void; paramKeys: string[]; label: string }) {
  const t = useTexts(editorTexts);
  switch (row.type) {
    case 'NUMBER':
      return <InputNumber id={id} aria-label={label} min={0} value={typeof row.value === 'number' ? row.value : null} onChange={(v) => onChange(typeof v === 'number' ? v : null)} style={{ width: '100%' }} />;
    case 'BOOLEAN':
      return (
        <Radio.Group id={id} aria-label={label} value={row.value === true} onChange={(e) => onChange(e.target.value)} optionType="button"
          options={[{ value: true, label: t('vars.yes') }, { value: false, label: t('vars.no') }]} />
      );
    case 'PARAM':
      return (
        <Select
          id={id}
          aria-label={label}
          value={typeof row.value === 'string' && row.value ? row.value : undefined}
          placeholder={paramKeys.length ? t('vars.paramPlaceholder') : t('vars.noParams')}
          disabled={!paramKeys.length}
          options={paramKeys.map((k) => ({ value: k, label: k }))}
          onChange={onChange}
          showSearch
        />
      );
    default:
      return <Input id={id} aria-label={label} value={typeof row.value === 'string' ? row.value : ''} onChange={(e) => onChange(e.target.value)} />;
  }
}

/** "Изменить значение <name>": the kind and the value of one variable. */
function TypeDrawer({ row, onSave, onClose, paramKeys }: { row: VariableRow; onSave: (row: VariableRow) => void; onClose: () => void; paramKeys: string[] }) {
  const t = useTexts(editorTexts);
  const [draft, setDraft] = useState<VariableRow>(() => structuredClone(row));
  const [tried, setTried] = useState(false);
  const nested: VariableRow[] = draft.type === 'OBJECT' && Array.isArray(draft.value) ? draft.value : [];
  const setNested = (list: VariableRow[]) => setDraft({ ...draft, value: list });
  const problem = valueProblem(draft);
  const nestedDuplicates = duplicateNames(nested);
  return (
    <Drawer open onClose={onClose} title={`${t('vars.typeTitle')} ${row.name}`} width={560} rootClassName="zevu-variable-type-drawer" destroyOnHidden
      footer={
        <Space>
          <Button onClick={onClose}>{t('cancel')}</Button>
          <Button type="primary" className="zevu-variable-type-save" onClick={() => {
            setTried(true);
            if (!problem) onSave(draft);
          }}>{t('save')}</Button>
        </Space>
      }
    >
      <Form layout="vertical" component="div">
        <FieldRow id="variable-kind" label={t('vars.kind')} help={tried && problem === 'kindRequired' ? t('vars.kindRequired') : undefined}>
          <Select
            id="variable-kind"
            value={draft.type ?? undefined}
            placeholder={t('vars.choose')}
            options={VARIABLE_KINDS.map((k) => ({ value: k, label: t(`vars.kinds.${k}`) }))}
            onChange={(k: VariableKind) => setDraft({ ...draft, type: k, value: defaultValue(k) })}
          />
        </FieldRow>
        <Alert type="info" className="zevu-variable-help" message={
          <ul>{VARIABLE_KINDS.map((k) => <li key={k}><b>{t(`vars.kinds.${k}`)}</b>: {t(`vars.help.${k}`)}</li>)}</ul>
        } />
        {draft.type && draft.type !== 'OBJECT' ? (
          <FieldRow id="variable-value" label={t('vars.value')} help={tried && problem ? t('vars.valueRequired') : undefined}>
            <ValueField id="variable-value" row={draft} onChange={(v) => setDraft({ ...draft, value: v })} paramKeys={paramKeys} label={t('vars.value')} />
          </FieldRow>
        ) : null}
        {draft.type === 'OBJECT' ? (
          <div className="zevu-variable-nested">
            {nested.length === 0 ? <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('vars.noItems')} /> : null}
            {nested.map((r, i) => {
              const set = (next: Partial<VariableRow>) => setNested(nested.map((x, j) => (j === i ? { ...x, ...next } : x)));
              const nameLabel = `${t('vars.name')} ${i + 1}`;
              return (
                <div className="zevu-variable-nested-row" key={i} data-index={i}>
                  <FieldRow id={`nested-${i}-name`} label={nameLabel} help={tried && (nameProblem(r) ? t('vars.nameRequired') : nestedDuplicates.includes(r.name.trim()) ? t('vars.duplicates', { duplicateArray: r.name.trim() }) : undefined)}>
                    <Input id={`nested-${i}-name`} placeholder={t('vars.nestedName', { n: i + 1 })} value={r.name} onChange={(e) => set({ name: e.target.value })} />
                  </FieldRow>
                  <FieldRow id={`nested-${i}-kind`} label={`${t('vars.kind')} ${i + 1}`}>
                    <Select id={`nested-${i}-kind`} value={r.type ?? undefined} options={NESTED_KINDS.map((k) => ({ value: k, label: t(`vars.kinds.${k}`) }))}
                      onChange={(k: VariableKind) => set({ type: k, value: defaultValue(k) })} />
                  </FieldRow>
                  <FieldRow id={`nested-${i}-value`} label={`${t('vars.value')} ${i + 1}`} help={tried && valueProblem(r, true) ? t('vars.valueRequired') : undefined}>
                    <ValueField id={`nested-${i}-value`} row={r} onChange={(v) => set({ value: v })} paramKeys={paramKeys} label={`${t('vars.value')} ${i + 1}`} />
                  </FieldRow>
                  <Button icon={<DeleteOutlined />} aria-label={`${t('vars.delete')} ${i + 1}`} onClick={() => setNested(nested.filter((_x, j) => j !== i))} />
                </div>
              );
            })}
            <Button icon={<PlusOutlined />} aria-label={t('vars.addNested')} onClick={() => setNested([...nested, { name: '', type: 'STRING', value: '' }])} />
          </div>
        ) : null}
      </Form>
    </Drawer>
  );
}

export function StartVariablesDrawer({ open, variables, onSave, onClose, saving }: StartVariablesDrawerProps) {
  const t = useTexts(editorTexts);
  const [rows, setRows] = useState<VariableRow[]>([]);
  const [opened, setOpened] = useState('[]');
  const [editing, setEditing] = useState<number | null>(null);
  const names = useRef<(InputRef | null)[]>([]);
  const paramKeys = useParamKeys(open);
  useFocusReturn(open);

  useEffect(() => {
    if (!open) return;
    const copy = rowsOf(variables);
    setRows(copy);
    setOpened(JSON.stringify(copy));
    setEditing(null);
  }, [open, variables]);

  const duplicates = duplicateNames(rows);
  const valid = listValid(rows);
  const changed = JSON.stringify(rows) !== opened;

  const submit = async () => {
    if (!valid) {
      const first = rows.findIndex((r) => nameProblem(r) || valueProblem(r) || duplicates.includes(r.name.trim()));
      names.current[Math.max(0, first)]?.focus();
      return;
    }
    if (await onSave(storedOf(rows))) onClose();
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('vars.title')}
      width={640}
      rootClassName="zevu-start-variables-drawer"
      destroyOnHidden
      footer={
        <Space>
          <Button onClick={onClose}>{t('cancel')}</Button>
          <Button type="primary" className="zevu-start-variables-save" disabled={!changed || !valid || saving} loading={saving} onClick={() => void submit()}>{t('save')}</Button>
        </Space>
      }
    >
      {rows.length === 0 ? <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('vars.empty')} /> : null}
      <ul className="zevu-variables" aria-label={t('vars.title')}>
        {rows.map((r, i) => {
          const label = `${t('vars.name')} ${i + 1}`;
          const nameHelp = nameProblem(r) ? t('vars.nameRequired') : duplicates.includes(r.name.trim()) ? t('vars.duplicates', { duplicateArray: duplicates.join(', ') }) : undefined;
          const valueHelp = valueProblem(r) ? t('vars.valueRequired') : undefined;
          return (
            <li key={i} className="zevu-variable" data-index={i}>
              <Form layout="vertical" component="div" className="zevu-variable-row">
                <FieldRow id={`variable-${i}-name`} label={label} help={nameHelp} className="zevu-variable-name">
                  <Input
                    id={`variable-${i}-name`}
                    ref={(el) => { names.current[i] = el; }}
                    value={r.name}
                    autoFocus={r.name === ''}
                    onChange={(e) => setRows(rows.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))}
                    onPressEnter={() => void submit()}
                  />
                </FieldRow>
                <FieldRow id={`variable-${i}-kind`} label={`${t('vars.kind')} ${i + 1}`} help={valueHelp} className="zevu-variable-kind">
                  <Button id={`variable-${i}-kind`} onClick={() => setEditing(i)} className="zevu-variable-kind-button">
                    {r.type ? t(`vars.kinds.${r.type}`) : t('vars.choose')}
                  </Button>
                </FieldRow>
                <Button icon={<DeleteOutlined />} aria-label={`${t('vars.delete')} ${i + 1}`} className="zevu-variable-delete" onClick={() => setRows(rows.filter((_x, j) => j !== i))} />
              </Form>
            </li>
          );
        })}
      </ul>
      <Button icon={<PlusOutlined />} className="zevu-variable-add" onClick={() => setRows([...rows, { name: nextVariableName(rows), type: 'STRING', value: '' }])}>
        {t('vars.add')}
      </Button>
      {editing !== null && rows[editing] ? (
        <TypeDrawer
          row={rows[editing]}
          paramKeys={paramKeys}
          onClose={() => setEditing(null)}
          onSave={(row) => {
            setRows(rows.map((x, j) => (j === editing ? row : x)));
            setEditing(null);
          }}
        />
      ) : null}
    </Drawer>
  );
}
