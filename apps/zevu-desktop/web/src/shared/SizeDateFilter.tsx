// The extended filter's form of the queue pages: "Тип поиска" date or
// size, "От"/"До", "Применить" and "Очистить всё"; `extra` adds fields of
// the family's own (Artemis: "Устойчивое").
import { Button, Form, Input, Select } from 'antd';
import { useState, type ReactNode } from 'react';
import { FieldRow } from './form';
import './listParts.css';
import { checkFilter, filterFromAddress, withKind, type FilterKind, type FilterProblem, type SizeDateForm } from './sizeDateFilter';

export interface SizeDateTexts {
  seekType: string;
  date: string;
  size: string;
  from: string;
  to: string;
  apply: string;
  clearAll: string;
  problem: (p: FilterProblem) => string;
}

export function SizeDateFilter({
  params, texts, onApply, onClear, extra, idPrefix,
}: { params: URLSearchParams; texts: SizeDateTexts; onApply: (f: SizeDateForm) => void; onClear: () => void; extra?: ReactNode; idPrefix: string }) {
  const [form, setForm] = useState<SizeDateForm>(() => filterFromAddress(params));
  const problems = checkFilter(form);
  const bad = Object.keys(problems).length > 0;
  const id = (k: string) => `${idPrefix}-${k}`;
  const field = (k: 'fromDate' | 'toDate' | 'fromSize' | 'toSize', label: string) => (
    <FieldRow key={k} id={id(k)} label={label} help={problems[k] ? texts.problem(problems[k]) : undefined}>
      <Input
        id={id(k)}
        type={form.kind === 'DATE' ? 'datetime-local' : 'number'}
        step={form.kind === 'DATE' ? 1 : undefined}
        min={form.kind === 'SIZE' ? 0 : undefined}
        value={form[k]}
        onChange={(e) => setForm({ ...form, [k]: e.target.value })}
      />
    </FieldRow>
  );
  return (
    <Form layout="vertical" component="div" className="zevu-size-date-filter" data-kind={form.kind}>
      <FieldRow id={id('kind')} label={texts.seekType} className="zevu-size-date-filter-kind">
        <Select<FilterKind>
          id={id('kind')}
          value={form.kind}
          onChange={(k) => setForm(withKind(form, k))}
          options={[
            { value: 'DATE', label: texts.date },
            { value: 'SIZE', label: texts.size },
          ]}
          style={{ width: 160 }}
        />
      </FieldRow>
      {form.kind === 'DATE' ? [field('fromDate', texts.from), field('toDate', texts.to)] : [field('fromSize', texts.from), field('toSize', texts.to)]}
      {extra ? <div className="zevu-size-date-filter-extra">{extra}</div> : null}
      <div className="zevu-size-date-filter-buttons">
        <Button type="primary" disabled={bad} onClick={() => onApply(form)}>
          {texts.apply}
        </Button>
        <Button
          onClick={() => {
            setForm({ kind: 'DATE', fromDate: '', toDate: '', fromSize: '', toSize: '' });
            onClear();
          }}
        >
          {texts.clearAll}
        </Button>
      </div>
    </Form>
  );
}
