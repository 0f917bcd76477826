// READ_MESSAGE ("Слушатель"): the broker among those with active templated
// queues, the family's destination, and two drawers: the search rule (a
// regular expression over the headers) and the bindings (a JSON sample).
import { useEffect, useMemo, useState } from 'react';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { templatedBrokers, useRegisteredBrokers, useTemplatedQueues } from '../api';
import { Destinations } from '../Destinations';
import { LocalSelect } from '../PagedSelect';
import { DrawerLink, Help, TextDrawer } from '../parts';
import { isFamily, readDestinationComplete, type QueueSelector } from '../properties';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

export const asSelector = (v: unknown): QueueSelector =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? ({ brokerName: null, brokerType: null, ...v } as QueueSelector) : { brokerName: null, brokerType: null };

/** The type of a broker by its name: the registered brokers' answer, else a templated queue's. */
export function useBrokerType() {
  const registered = useRegisteredBrokers();
  const queues = useTemplatedQueues();
  return useMemo(() => {
    const types = new Map<string, string>();
    for (const q of queues.data ?? []) if (q.brokerName && q.brokerType) types.set(q.brokerName, q.brokerType);
    for (const b of registered.data ?? []) if (b.name && b.type) types.set(b.name, b.type);
    return (name: string): string | null => types.get(name) ?? null;
  }, [registered.data, queues.data]);
}

export function SearchRuleHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('read.searchHelp.p1'), t('read.searchHelp.p2'), { code: t('read.searchHelp.example') }]} />;
}

export function BindingsHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('read.bindingsHelp.p1'), { code: t('read.bindingsHelp.example') }, t('read.bindingsHelp.p2'), t('read.bindingsHelp.p3')]} />;
}

export function ReadMessageForm({ uid, record, set, readOnly, setUnavailable }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const queues = useTemplatedQueues();
  const typeOf = useBrokerType();
  const [drawer, setDrawer] = useState<'rule' | 'bindings' | null>(null);
  const selector = asSelector(record.queueSelector);
  const brokers = templatedBrokers(queues.data ?? []);
  const stored = selector.brokerName;
  const unavailable = !!stored && queues.isSuccess && !brokers.includes(stored);
  useEffect(() => setUnavailable(unavailable), [unavailable, setUnavailable]);
  const locked = readOnly || unavailable;
  const family = isFamily(selector.brokerType) && selector.brokerType !== 'TARANTOOL' ? selector.brokerType : null;
  const complete = readDestinationComplete(selector);
  const headerRegex = typeof record.headerRegex === 'string' ? record.headerRegex : '';
  const bindingRules = typeof record.bindingRules === 'string' ? record.bindingRules : '';
  return (
    <>
      <FieldRow id={`${uid}-broker`} label={t('select.broker')} className="zevu-step-field" data-field="brokerName">
        <LocalSelect<string>
          id={`${uid}-broker`}
          label={t('select.broker')}
          value={stored}
          choices={brokers.map((b) => ({ value: b, label: b, text: b }))}
          loading={queues.isFetching}
          storedDisabled={unavailable}
          disabled={locked}
          onChange={(name) => set({ queueSelector: { brokerName: name, brokerType: typeOf(name) } })}
        />
      </FieldRow>
      {family && stored ? (
        <Destinations uid={uid} family={family} selector={selector} disabled={locked} onChange={(patch) => set({ queueSelector: { ...selector, ...patch } })} />
      ) : null}
      <DrawerLink label={t('read.searchRule')} text={headerRegex} disabled={!complete} onOpen={() => setDrawer('rule')} />
      <DrawerLink label={t('read.bindings')} text={bindingRules} disabled={!complete} onOpen={() => setDrawer('bindings')} />
      <TextDrawer
        open={drawer === 'rule'}
        title={t('read.searchRule')}
        help={<SearchRuleHelp />}
        language="plaintext"
        beautify={false}
        value={headerRegex}
        readOnly={locked}
        editorLabel={t('read.searchRule')}
        onSave={(text) => set({ headerRegex: text })}
        onClose={() => setDrawer(null)}
        className="zevu-step-drawer-rule"
      />
      <TextDrawer
        open={drawer === 'bindings'}
        title={t('read.bindings')}
        help={<BindingsHelp />}
        language="json"
        value={bindingRules}
        readOnly={locked}
        editorLabel={t('read.bindings')}
        onSave={(text) => set({ bindingRules: text })}
        onClose={() => setDrawer(null)}
        className="zevu-step-drawer-bindings"
      />
    </>
  );
}
