// The broker families as the scenario steps know them: each family's
// destination (what a step reads from and sends to), as its manifest gives
// it. The step forms read them through `useDestinations`, which also keeps
// them for the code outside components that writes and checks a stored step.
import { useAreas, type AreaIndex } from '../../frame/areaIndex';
import type { StepDestination } from '../../frame/manifest';

export type { DestinationWord, FilterField, SelectorField, StepDestination } from '../../frame/manifest';

/** A family's destination by its broker type; none for a type no listed family gives. */
export type DestinationOf = (type: unknown) => StepDestination | undefined;

/** The destinations of the listed families. */
export const destinationsOf = (index: AreaIndex): DestinationOf => (type) => (typeof type === 'string' ? index.family(type)?.family.destination : undefined);

let kept: DestinationOf | null = null;

/** The destinations the last drawn step form read: those a stored step is written and checked with. */
export const keptDestinations: DestinationOf = (type) => {
  if (!kept) throw new Error('the broker families of the scenario steps are not known yet');
  return kept(type);
};

/** The listed families' destinations (kept for the code outside components too). */
export function useDestinations(): DestinationOf {
  const of = destinationsOf(useAreas());
  kept = of;
  return of;
}

/** Keeps the destinations of an index (the scenario pages' start, and checks outside the pages). */
export function keepDestinations(of: DestinationOf): void {
  kept = of;
}
