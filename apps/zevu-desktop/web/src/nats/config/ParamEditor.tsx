// The parameter editor of the stream and consumer drawers: the keys in
// use, each with the input of its kind (text, number, switch, date, choice,
// a list's items, an object's fields), a button that removes it, and the
// choice of a key to add from those not in use.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, DatePicker, Input, InputNumber, Select, Switch } from 'antd';
import dayjs from 'dayjs';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { natsTexts } from '../texts';
import { offeredKeys, setAt, withKey, type Entries, type Field, type FormValue, type KindUi, type Problems } from './keyTable';

type Path = readonly (string | number)[];

interface InputProps {
  ui: KindUi;
  value: FormValue;
  onChange: (v: FormValue) => void;
  /** the input's id, made of the editor's prefix and its path */
  id: string;
  label: string;
  path: Path;
  problems: Problems;
}

const textOf = (v: FormValue) => (typeof v === 'string' ? v : '');
const listOf = (v: FormValue): FormValue[] => (Array.isArray(v) ? v : []);
const objectOf = (v: FormValue): { [k: string]: FormValue } => (typeof v === 'object' && v !== null && !Array.isArray(v) ? v : {});

/** One value: a labelled input, or a group of them for an object or a list. */
function ValueInput({ ui, value, onChange, id, label, path, problems }: InputProps) {
  const t = useTexts(natsTexts);
  const problem = problems[path.join('.')];
  const help = problem ? t(`params.${problem}`) : undefined;
  switch (ui.type) {
    case 'object':
      return (
        <fieldset className="zevu-nats-nested" data-param={path.join('.')}>
          <legend>{label}</legend>
          {ui.fields.map((f) => (
            <ValueInput
              key={f.key}
              ui={f.ui}
              value={objectOf(value)[f.key] ?? f.empty()}
              onChange={(v) => onChange(setAt(value, [f.key], v))}
              id={`${id}-${f.key}`}
              label={f.key}
              path={[...path, f.key]}
              problems={problems}
            />
          ))}
        </fieldset>
      );
    case 'list': {
      const items = listOf(value);
      return (
        <fieldset className="zevu-nats-nested" data-param={path.join('.')}>
          <legend>{label}</legend>
          {items.map((item, i) => (
            <div className="zevu-nats-list-item" key={i}>
              <ValueInput
                ui={ui.item}
                value={item}
                onChange={(v) => onChange(setAt(value, [i], v))}
                id={`${id}-${i}`}
                label={t('params.item', { n: String(i + 1) })}
                path={[...path, i]}
                problems={problems}
              />
              <Button
                type="text"
                icon={<DeleteOutlined />}
                className={ui.item.type === 'object' ? undefined : 'zevu-nats-param-remove'}
                aria-label={`${label}: ${t('params.removeItem', { n: String(i + 1) })}`}
                onClick={() => onChange(items.filter((_x, j) => j !== i))}
              />
            </div>
          ))}
          <Button size="small" icon={<PlusOutlined />} className="zevu-nats-list-add" onClick={() => onChange([...items, ui.empty()])}>
            {t('params.addItem')}
          </Button>
        </fieldset>
      );
    }
    case 'boolean':
      return (
        <FieldRow id={id} label={label} data-param={path.join('.')}>
          <Switch id={id} checked={value === true} onChange={(on) => onChange(on)} />
        </FieldRow>
      );
    case 'number':
      return (
        <FieldRow id={id} label={label} help={help} data-param={path.join('.')}>
          <InputNumber<string> id={id} stringMode precision={0} style={{ width: '100%' }} value={textOf(value) || null} onChange={(v) => onChange(v ?? '')} />
        </FieldRow>
      );
    case 'date': {
      const d = textOf(value) ? dayjs(textOf(value)) : null;
      return (
        <FieldRow id={id} label={label} help={help} data-param={path.join('.')}>
          <DatePicker id={id} showTime style={{ width: '100%' }} value={d && d.isValid() ? d : null} onChange={(x) => onChange(x ? x.toDate().toISOString() : '')} />
        </FieldRow>
      );
    }
    case 'choice':
      return (
        <FieldRow id={id} label={label} data-param={path.join('.')}>
          <Select
            id={id}
            allowClear
            placeholder={t('params.choose')}
            value={textOf(value) || undefined}
            onChange={(v: string | undefined) => onChange(v ?? '')}
            options={ui.options.map((o) => ({ value: o, label: o }))}
          />
        </FieldRow>
      );
    case 'duration':
    case 'text':
      return (
        <FieldRow id={id} label={label} help={help} data-param={path.join('.')}>
          <Input id={id} value={textOf(value)} placeholder={ui.type === 'duration' ? t('params.durationHint') : undefined} onChange={(e) => onChange(e.target.value)} />
        </FieldRow>
      );
  }
}

export function ParamEditor<T>({
  fields, entries, onChange, problems, idPrefix,
}: { fields: readonly Field<T>[]; entries: Entries; onChange: (e: Entries) => void; problems: Problems; idPrefix: string }) {
  const t = useTexts(natsTexts);
  const offered = offeredKeys(fields, entries);
  const addId = `${idPrefix}-add`;
  return (
    <fieldset className="zevu-nats-params" data-params={idPrefix}>
      <legend>{t('params.title')}</legend>
      {entries.map((e) => {
        const f = fields.find((x) => x.key === e.key);
        if (!f) return null;
        return (
          <div className="zevu-nats-param" key={e.key} data-key={e.key}>
            <ValueInput
              ui={f.ui}
              value={e.value}
              onChange={(v) => onChange(entries.map((x) => (x.key === e.key ? { key: x.key, value: v } : x)))}
              id={`${idPrefix}-${e.key}`}
              label={e.key}
              path={[e.key]}
              problems={problems}
            />
            <Button
              type="text"
              icon={<DeleteOutlined />}
              className="zevu-nats-param-remove"
              aria-label={t('params.remove', { key: e.key })}
              onClick={() => onChange(entries.filter((x) => x.key !== e.key))}
            />
          </div>
        );
      })}
      {offered.length > 0 ? (
        <FieldRow id={addId} label={t('params.add')}>
          <Select
            id={addId}
            showSearch
            placeholder={t('params.choose')}
            value={null}
            onChange={(k: string | null) => k && onChange(withKey(fields, entries, k))}
            options={offered.map((f) => ({ value: f.key, label: f.key }))}
            popupClassName="zevu-nats-add-param"
            virtual={false}
          />
        </FieldRow>
      ) : null}
    </fieldset>
  );
}
