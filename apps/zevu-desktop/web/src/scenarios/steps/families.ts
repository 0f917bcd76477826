// The broker families as the scenario steps know them: each family's
// destination (what a step reads from and sends to), as its manifest gives
// it. The step forms read them through `useDestinations`; the code outside
// components that writes and checks a stored step reads those of the list
// the frame provides (or those a check keeps).
import { providedAreas, useAreas, type AreaIndex } from '../../frame/areaIndex';
import type { StepDestination } from '../../frame/manifest';

export type { DestinationWord, FilterField, SelectorField, StepDestination } from '../../frame/manifest';

/** A family's destination by its broker type; none for a type no listed family gives. */
export type DestinationOf = (type: unknown) => StepDestination | undefined;

/** The destinations of the listed families. */
export const destinationsOf = (index: AreaIndex): DestinationOf => (type) => (typeof type === 'string' ? index.family(type)?.family.destination : undefined);

let kept: DestinationOf | null = null;

/** The destinations a stored step is written and checked with: those kept, else those of the list the frame provides. */
export const keptDestinations: DestinationOf = (type) => {
  const areas = providedAreas();
  const of = kept ?? (areas ? destinationsOf(areas) : null);
  if (!of) throw new Error('the broker families of the scenario steps are not known yet');
  return of(type);
};

/** The listed families' destinations. */
export const useDestinations = (): DestinationOf => destinationsOf(useAreas());

/** Keeps the destinations of an index for the code outside components (checks that draw no frame). */
export function keepDestinations(of: DestinationOf): void {
  kept = of;
}
