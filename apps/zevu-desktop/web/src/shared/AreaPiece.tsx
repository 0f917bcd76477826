// Draws a piece another area lends (pieces.ts), loaded when first drawn; the
// fallback while it loads and when no listed area offers it.
import { lazy, Suspense, useMemo, type ComponentType, type ReactNode } from 'react';
import { useAreas } from '../frame/areaIndex';
import type { AreaPieces, PieceLoaders, PieceName } from './pieces';

const loaded = new Map<unknown, unknown>();

/** Whether a listed area offers the piece. */
export function usePieceOffered(name: PieceName): boolean {
  return useAreas().areas.some((a) => a.pieces?.[name]);
}

export function AreaPiece<P extends PieceName>({ name, props, fallback }: { name: P; props: AreaPieces[P]; fallback: ReactNode }) {
  const areas = useAreas();
  const loader: PieceLoaders[P] | undefined = areas.areas.find((a) => a.pieces?.[name])?.pieces?.[name];
  const Piece = useMemo((): ComponentType<AreaPieces[P]> | null => {
    if (!loader) return null;
    if (!loaded.has(loader)) loaded.set(loader, lazy(loader));
    return loaded.get(loader) as ComponentType<AreaPieces[P]>;
  }, [loader]);
  if (!Piece) return <>{fallback}</>;
  return (
    <Suspense fallback={fallback}>
      <Piece {...props} />
    </Suspense>
  );
}
