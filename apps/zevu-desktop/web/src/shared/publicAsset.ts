// Files of the interface's own asset set (animations and the like), read
// once for the life of the page.
import { useQuery } from '@tanstack/react-query';

/** The address of a file of the asset set: the global base path and the file's path. */
export function getPublicAssetUrl(path: string, base: string | undefined = globalThis.window?.basePath): string {
  return `${base ?? ''}${path.startsWith('/') ? path : `/${path}`}`;
}

export async function readPublicAsset(path: string): Promise<unknown> {
  const r = await fetch(getPublicAssetUrl(path));
  if (!r.ok) throw new Error(`Failed to fetch asset: ${path} (${r.status})`);
  return r.json();
}

/** A JSON file of the asset set; a failure is the reader's to show (no toast). */
export function usePublicAsset(path: string) {
  return useQuery({
    queryKey: ['public-asset', path],
    queryFn: () => readPublicAsset(path),
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnMount: false,
    refetchOnWindowFocus: false,
    meta: { silent: true },
    throwOnError: false,
  });
}
