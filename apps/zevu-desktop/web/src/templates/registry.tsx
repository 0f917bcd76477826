// The variants of the listed families, as the frame hands them over from the
// families' manifests; the send form and the templates find a variant here
// by its name.
import { createContext, useContext, type ReactNode } from 'react';
import type { Variant, VariantId } from './variants';

export interface Variants {
  readonly list: readonly Variant[];
  /** the variant of a name; undefined for a name no listed family gives */
  of(id: VariantId | undefined): Variant | undefined;
}

/** The variants of a list; a name given twice is refused. */
export function variantsOf(list: readonly Variant[]): Variants {
  const byId = new Map<VariantId, Variant>();
  for (const v of list) {
    if (byId.has(v.id)) throw new Error(`the send form's variant "${v.id}" is given twice`);
    byId.set(v.id, v);
  }
  return { list, of: (id) => (id === undefined ? undefined : byId.get(id)) };
}

const VariantsContext = createContext<Variants>(variantsOf([]));

export function VariantsProvider({ variants, children }: { variants: Variants; children: ReactNode }) {
  return <VariantsContext.Provider value={variants}>{children}</VariantsContext.Provider>;
}

export const useVariants = (): Variants => useContext(VariantsContext);

/** The variant of a name; one no listed family gives is a fault of the caller. */
export function useVariant(id: VariantId): Variant {
  const v = useVariants().of(id);
  if (!v) throw new Error(`no listed family gives the send form's variant "${id}"`);
  return v;
}
