// READ_MESSAGE ("Слушатель"): the broker among those with active templated
// queues, the family's destination, and two drawers: the search rule (a
// regular expression over the headers) and the bindings (a JSON sample).
import { useEffect, useMemo, useState } from 'react';
import { useTexts } from '../../../i18n';
import { templatedBrokers, useRegisteredBrokers, useTemplatedQueues } from '../api';
import { BrokerDestination, Help, TextDrawerLink } from '../parts';
import { useDestinations } from '../families';
import { readDestinationComplete, type QueueSelector } from '../properties';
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
  const destinationOf = useDestinations();
  // A family whose steps read all messages only (Tarantool) offers no single read.
  const found = destinationOf(selector.brokerType);
  const family = found?.readOne ? found : null;
  const complete = readDestinationComplete(selector, destinationOf);
  const headerRegex = typeof record.headerRegex === 'string' ? record.headerRegex : '';
  const bindingRules = typeof record.bindingRules === 'string' ? record.bindingRules : '';
  return (
    <>
      <BrokerDestination
        uid={uid}
        brokers={brokers}
        loading={queues.isFetching}
        selector={selector}
        family={family}
        unavailable={unavailable}
        disabled={locked}
        onBroker={(name) => set({ queueSelector: { brokerName: name, brokerType: typeOf(name) } })}
        onDestination={(patch) => set({ queueSelector: { ...selector, ...patch } })}
      />
      <TextDrawerLink
        label={t('read.searchRule')}
        disabled={!complete}
        onOpen={() => setDrawer('rule')}
        open={drawer === 'rule'}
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
      <TextDrawerLink
        label={t('read.bindings')}
        disabled={!complete}
        onOpen={() => setDrawer('bindings')}
        open={drawer === 'bindings'}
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
