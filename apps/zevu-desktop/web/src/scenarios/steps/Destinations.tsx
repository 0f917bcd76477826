// The destination choices of a step's broker, as its family names them
// (a Kafka topic; an Artemis address, then one of its queues; a Redis
// stream, then one of its groups …). Choosing a field clears the fields
// below it. Nothing is read while the broker is unavailable.
import { useQuery } from '@tanstack/react-query';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { stepsKeys } from './api';
import { LocalSelect, PagedSelect } from './PagedSelect';
import type { Family, QueueSelector, SelectorField } from './properties';
import { stepsTexts } from './texts';

export interface DestinationsProps {
  uid: string;
  /** the broker's type */
  type: string;
  family: Family;
  selector: QueueSelector;
  onChange: (patch: Partial<Record<SelectorField, string | null>>) => void;
  disabled: boolean;
}

const asChoices = (names: readonly string[]) => names.map((name) => ({ value: name, label: name, text: name }));

type Shown = Family['shows'][number];

/** A field whose choices the one above holds (an address's queues), read whole. */
function HeldSelect({ uid, type, broker, shown, above, selector, label, disabled, onChange }: {
  uid: string; type: string; broker: string; shown: Shown; above: string | null | undefined; selector: QueueSelector; label: string; disabled: boolean;
  onChange: (v: string) => void;
}) {
  const held = useQuery({
    queryKey: stepsKeys.destinations(type, broker, shown.field, above ?? ''),
    queryFn: () => shown.held!(broker, above ?? ''),
    enabled: !disabled && !!above,
  });
  return (
    <LocalSelect<string>
      id={`${uid}-${shown.field}`}
      label={label}
      value={selector[shown.field] ?? null}
      choices={asChoices(held.data ?? [])}
      loading={held.isFetching}
      disabled={disabled || !above}
      onChange={onChange}
    />
  );
}

export function Destinations({ uid, type, family, selector, onChange, disabled }: DestinationsProps) {
  const t = useTexts(stepsTexts);
  const broker = selector.brokerName ?? '';
  // Choosing a field clears the fields below it.
  const change = (i: number, v: string) => onChange(Object.fromEntries([[family.shows[i].field, v], ...family.shows.slice(i + 1).map((s) => [s.field, null])]));
  return (
    <>
      {family.shows.map((shown, i) => {
        const label = t(`select.${shown.word}`);
        const above = shown.under ? selector[shown.under] : undefined;
        const control = shown.held ? (
          <HeldSelect uid={uid} type={type} broker={broker} shown={shown} above={above} selector={selector} label={label} disabled={disabled} onChange={(v) => change(i, v)} />
        ) : (
          <PagedSelect<string>
            id={`${uid}-${shown.field}`}
            label={label}
            value={selector[shown.field] ?? null}
            queryKey={stepsKeys.destinations(type, broker, shown.field, above ?? undefined)}
            fetchPage={async (q) => {
              const r = await shown.page!(broker, q, above ?? undefined);
              return { items: asChoices(r.items), pageCount: r.pageCount };
            }}
            disabled={disabled || (!!shown.under && !above)}
            onChange={(v) => change(i, v)}
          />
        );
        return (
          <FieldRow key={shown.field} id={`${uid}-${shown.field}`} label={label} className="zevu-step-field" data-field={shown.field}>
            {control}
          </FieldRow>
        );
      })}
    </>
  );
}
