// The pieces areas offer one another (see `offers` in manifest.ts): an area
// asks the frame for one by name and gets it loaded when first drawn, or
// null when no listed area offers it.
import { lazy, type LazyExoticComponent } from 'react';
import { useAreas } from './areaIndex';
import type { OfferName, Offers } from './manifest';

const loaded = new Map<OfferName, { load: unknown; piece: unknown }>();

/** The offered piece under `name` (draw it inside a Suspense), or null. */
export function useOffer<K extends OfferName>(name: K): LazyExoticComponent<Offers[K]> | null {
  const load = useAreas().offer(name);
  if (!load) return null;
  const known = loaded.get(name);
  if (known?.load === load) return known.piece as LazyExoticComponent<Offers[K]>;
  const piece = lazy(load);
  loaded.set(name, { load, piece });
  return piece;
}
