// The failure handler of a call made outside the query cache (a drawer's
// submit, a confirmed delete): a 403 goes to the nearest error boundary, as
// the cache does with its own calls, and any other failure shows its toast.
import { useCallback, useState } from 'react';
import { isForbidden } from '../api/errors';
import { showFailure } from './toast';

export function useFailure(): (e: unknown) => void {
  const [, raise] = useState<null>(null);
  return useCallback((e: unknown) => {
    if (isForbidden(e)) {
      // Thrown while rendering, so the boundary above the caller catches it.
      raise(() => {
        throw e;
      });
    } else void showFailure(e);
  }, []);
}
