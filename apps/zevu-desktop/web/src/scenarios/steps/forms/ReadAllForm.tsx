// READ_ALL_MESSAGES: any registered broker of a family that has a message
// filter, the family's destination, and the drawer "Фильтр и результат":
// the family's filter fields, the context variable for the result and the
// binding rules.
import { Button, Checkbox, DatePicker, Form, Input, InputNumber, Select, Space } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useState } from 'react';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { useRegisteredBrokers } from '../api';
import { BrokerDestination, DrawerLink, DrawerTitle, EditRows, Help, StepDrawer, useDrawerState } from '../parts';
import { useDestinations } from '../families';
import {
  filterProblems,
  ORDER_BY,
  parsePartitions,
  partitionsText,
  pathRuleProblems,
  readAllDestinationComplete,
  reduceFilter,
  SEEK_DIRECTIONS,
  STATUSES,
  type Family,
  type FilterField,
  type PathRule,
} from '../properties';
import { stepsTexts } from '../texts';
import { asSelector } from './ReadMessageForm';
import type { StepFormProps } from './types';

export function ReadAllHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('readAll.help.p1'), t('readAll.help.p2'), t('readAll.help.p3'), { code: t('readAll.help.example') }, t('readAll.help.p4')]} />;
}

interface FilterForm {
  search: string;
  orderBy: string | null;
  seekDirection: string | null;
  partitionsText: string;
  durableName: string;
  subscribeSubject: string;
  fromOffset: number | null;
  toOffset: number | null;
  fromDate: string | null;
  toDate: string | null;
  fromSize: number | null;
  toSize: number | null;
  durable: boolean;
  readonly: boolean;
  status: string | null;
  resultProperty: string;
  bindingRules: Required<PathRule>[];
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const numOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const textOrNull = (v: unknown) => (v instanceof Date ? v.toISOString() : typeof v === 'string' && v !== '' ? v : null);

function formOf(filter: Record<string, unknown>, resultProperty: unknown, rules: unknown): FilterForm {
  return {
    search: str(filter.search),
    orderBy: textOrNull(filter.orderBy),
    seekDirection: textOrNull(filter.seekDirection),
    partitionsText: partitionsText(filter.partitions),
    durableName: str(filter.durableName),
    subscribeSubject: str(filter.subscribeSubject),
    fromOffset: numOrNull(filter.fromOffset),
    toOffset: numOrNull(filter.toOffset),
    fromDate: textOrNull(filter.fromDate),
    toDate: textOrNull(filter.toDate),
    fromSize: numOrNull(filter.fromSize),
    toSize: numOrNull(filter.toSize),
    durable: filter.durable === true,
    readonly: filter.readonly === true,
    status: textOrNull(filter.status),
    resultProperty: str(resultProperty),
    bindingRules: Array.isArray(rules)
      ? rules.map((r: PathRule) => ({ enabled: r?.enabled === true, sourcePath: str(r?.sourcePath), propertyName: str(r?.propertyName) }))
      : [],
  };
}

/** The filter written from the form: the family's set fields, partitions sorted and distinct, texts only when not empty. */
export function filterOf(type: string, family: Family, f: FilterForm): Record<string, unknown> {
  const raw: Record<string, unknown> = {
    brokerType: type,
    search: f.search.trim(),
    orderBy: f.orderBy,
    seekDirection: f.seekDirection,
    partitions: f.partitionsText.trim() ? parsePartitions(f.partitionsText) : null,
    durableName: f.durableName.trim(),
    subscribeSubject: f.subscribeSubject.trim(),
    fromOffset: f.fromOffset,
    toOffset: f.toOffset,
    fromDate: f.fromDate,
    toDate: f.toDate,
    fromSize: f.fromSize,
    toSize: f.toSize,
    durable: f.durable || null,
    readonly: f.readonly || null,
    status: f.status,
  };
  return reduceFilter(raw, () => family) ?? { brokerType: type };
}

function FilterDrawer({ open, onClose, type, family, record, set, readOnly }: { open: boolean; onClose: () => void; type: string; family: Family; record: StepFormProps['record']; set: StepFormProps['set']; readOnly: boolean }) {
  const t = useTexts(stepsTexts);
  const { opened: initial, state: form, setState: setForm, changed } = useDrawerState(open, () =>
    formOf(typeof record.messageFilter === 'object' && record.messageFilter ? (record.messageFilter as Record<string, unknown>) : {}, record.resultProperty, record.bindingRules),
  );
  const fields = new Set<FilterField>(family.filter);
  const put = <K extends keyof FilterForm>(k: K, v: FilterForm[K]) => setForm((f) => ({ ...f, [k]: v }));
  const problems = filterProblems(family, form, form.resultProperty);
  const ruleProblems = pathRuleProblems(form.bindingRules);
  const valid = Object.keys(problems).length === 0 && ruleProblems.length === 0;
  const id = (f: string) => `filter-${f}`;
  const help = (k: keyof typeof problems) => (problems[k] ? t(`rules.${problems[k]!}`) : undefined);
  const text = (f: 'search' | 'durableName' | 'subscribeSubject', label: string) =>
    fields.has(f) ? (
      <FieldRow id={id(f)} label={label} data-field={f}>
        <Input id={id(f)} value={form[f]} disabled={readOnly} onChange={(e) => put(f, e.target.value)} />
      </FieldRow>
    ) : null;
  const choice = (f: 'orderBy' | 'seekDirection' | 'status', label: string, values: readonly string[], names: (v: string) => string) =>
    fields.has(f) ? (
      <FieldRow id={id(f)} label={label} data-field={f}>
        <Select
          id={id(f)}
          allowClear
          value={form[f] ?? undefined}
          disabled={readOnly}
          onChange={(v?: string) => put(f, v ?? null)}
          options={values.map((v) => ({ value: v, label: names(v) }))}
          style={{ width: 260 }}
        />
      </FieldRow>
    ) : null;
  const number = (f: 'fromOffset' | 'toOffset' | 'fromSize' | 'toSize', label: string) => (
    <FieldRow id={id(f)} label={label} help={help(f)} data-field={f}>
      <InputNumber id={id(f)} value={form[f]} disabled={readOnly} onChange={(v) => put(f, typeof v === 'number' ? v : null)} style={{ width: 180 }} />
    </FieldRow>
  );
  const date = (f: 'fromDate' | 'toDate', label: string) => (
    <FieldRow id={id(f)} label={label} help={help(f)} data-field={f}>
      <DatePicker
        id={id(f)}
        showTime
        format="DD.MM.YYYY HH:mm:ss"
        value={form[f] ? dayjs(form[f]) : null}
        disabled={readOnly}
        onChange={(d: Dayjs | null) => put(f, d ? d.toISOString() : null)}
      />
    </FieldRow>
  );

  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      className="zevu-step-drawer-filter"
      title={<DrawerTitle title={t('readAll.filter')} help={{ title: t('readAll.filter'), content: <ReadAllHelp /> }} />}
      footer={
        <Space>
          <Button disabled={!changed || readOnly} onClick={() => setForm(initial)}>
            {t('common.reset')}
          </Button>
          <Button
            type="primary"
            disabled={!changed || !valid || readOnly}
            onClick={() => {
              set({ messageFilter: filterOf(type, family, form), resultProperty: form.resultProperty.trim(), bindingRules: form.bindingRules });
              onClose();
            }}
          >
            {t('common.save')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" component="div" className="zevu-step-filter-form">
        {text('search', t('readAll.search'))}
        {choice('orderBy', t('readAll.orderBy'), ORDER_BY, (v) => t(`readAll.orderByValues.${v as (typeof ORDER_BY)[number]}`))}
        {choice('seekDirection', t('readAll.seekDirection'), SEEK_DIRECTIONS, (v) => t(`readAll.seekValues.${v as (typeof SEEK_DIRECTIONS)[number]}`))}
        {fields.has('partitions') ? (
          <FieldRow id={id('partitions')} label={t('readAll.partitions')} help={help('partitions')} data-field="partitions">
            <Input id={id('partitions')} placeholder={t('readAll.partitionsPlaceholder')} value={form.partitionsText} disabled={readOnly} onChange={(e) => put('partitionsText', e.target.value)} />
          </FieldRow>
        ) : null}
        {text('durableName', t('readAll.durableName'))}
        {text('subscribeSubject', t('readAll.subscribeSubject'))}
        {fields.has('fromOffset') ? (
          <Space size={16} align="start" wrap>
            {number('fromOffset', t('readAll.fromOffset'))}
            {number('toOffset', t('readAll.toOffset'))}
          </Space>
        ) : null}
        {fields.has('fromDate') ? (
          <fieldset className="zevu-step-fieldset">
            <legend>{t('readAll.dateRange')}</legend>
            <Space size={16} align="start" wrap>
              {date('fromDate', t('readAll.from'))}
              {date('toDate', t('readAll.to'))}
            </Space>
          </fieldset>
        ) : null}
        {fields.has('fromSize') ? (
          <fieldset className="zevu-step-fieldset">
            <legend>{t('readAll.sizeRange')}</legend>
            <Space size={16} align="start" wrap>
              {number('fromSize', t('readAll.fromSize'))}
              {number('toSize', t('readAll.toSize'))}
            </Space>
          </fieldset>
        ) : null}
        {fields.has('durable') ? (
          <Form.Item data-field="durable">
            <Checkbox checked={form.durable} disabled={readOnly} onChange={(e) => put('durable', e.target.checked)}>
              {t('readAll.durable')}
            </Checkbox>
          </Form.Item>
        ) : null}
        {fields.has('readonly') ? (
          <Form.Item data-field="readonly">
            <Checkbox checked={form.readonly} disabled={readOnly} onChange={(e) => put('readonly', e.target.checked)}>
              {t('readAll.readonly')}
            </Checkbox>
          </Form.Item>
        ) : null}
        {choice('status', t('readAll.status'), STATUSES, (v) => t(`readAll.statusValues.${v as (typeof STATUSES)[number]}`))}
        <FieldRow id={id('resultProperty')} label={t('readAll.resultProperty')} required help={help('resultProperty')} data-field="resultProperty">
          <Input id={id('resultProperty')} value={form.resultProperty} disabled={readOnly} onChange={(e) => put('resultProperty', e.target.value)} />
        </FieldRow>
        <div className="zevu-step-rows-title">{t('readAll.rules')}</div>
        <EditRows<Required<PathRule> & Record<string, unknown>>
          id="readAllRules"
          label={t('readAll.rules')}
          rows={form.bindingRules}
          readOnly={readOnly}
          columns={[
            { key: 'enabled', title: t('common.enabled'), kind: 'check' },
            { key: 'sourcePath', title: t('readAll.sourcePath'), kind: 'text' },
            { key: 'propertyName', title: t('readAll.propertyName'), kind: 'text' },
          ]}
          onChange={(rows) => put('bindingRules', rows)}
          empty={() => ({ enabled: false, sourcePath: '', propertyName: '' })}
          addLabel={t('readAll.addRule')}
          problems={(i, key) => (ruleProblems.some((p) => p.index === i && p.field === key) ? t('rules.required') : undefined)}
        />
      </Form>
    </StepDrawer>
  );
}

export function ReadAllForm({ uid, record, set, readOnly, setUnavailable }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const brokers = useRegisteredBrokers();
  const destinationOf = useDestinations();
  const [open, setOpen] = useState(false);
  const selector = asSelector(record.queueSelector);
  const choices = (brokers.data ?? [])
    .filter((b) => b.name && destinationOf(b.type))
    .map((b) => b.name!)
    .sort((a, b) => a.localeCompare(b));
  const stored = selector.brokerName;
  const unavailable = !!stored && brokers.isSuccess && !(brokers.data ?? []).some((b) => b.name === stored);
  useEffect(() => setUnavailable(unavailable), [unavailable, setUnavailable]);
  const locked = readOnly || unavailable;
  const family = destinationOf(selector.brokerType) ?? null;
  const complete = readAllDestinationComplete(selector, destinationOf);
  const result = typeof record.resultProperty === 'string' ? record.resultProperty : '';
  return (
    <>
      <BrokerDestination
        uid={uid}
        brokers={choices}
        loading={brokers.isFetching}
        selector={selector}
        family={family}
        unavailable={unavailable}
        disabled={locked}
        onBroker={(name) => {
          const type = (brokers.data ?? []).find((b) => b.name === name)?.type ?? null;
          set({ queueSelector: { brokerName: name, brokerType: type }, messageFilter: type ? { brokerType: type } : null });
        }}
        onDestination={(patch) => set({ queueSelector: { ...selector, ...patch } })}
      />
      <DrawerLink label={t('readAll.filter')} text={result} disabled={!family || unavailable || !complete} onOpen={() => setOpen(true)} />
      {family && selector.brokerType ? (
        <FilterDrawer open={open} onClose={() => setOpen(false)} type={selector.brokerType} family={family} record={record} set={set} readOnly={locked} />
      ) : null}
    </>
  );
}
