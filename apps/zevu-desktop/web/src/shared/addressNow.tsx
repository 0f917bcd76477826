// The address's query as the router has it at the moment of a change. The
// router draws each navigation as a transition, which a busy page may draw
// seconds later: a change built on the address last drawn (a search typed,
// a switch flipped just after a page was chosen) would undo what the
// navigations not drawn yet did.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { useSearchParams, type NavigateOptions } from 'react-router';

/** What the page needs of the router: where it is now, drawn or not. */
export interface RouterNow {
  state: { location: { search: string } };
}

const RouterNowContext = createContext<RouterNow | null>(null);

/** Placed around the router's provider by whoever made the router. */
export function AddressNowProvider({ router, children }: { router: RouterNow; children: ReactNode }) {
  return <RouterNowContext.Provider value={router}>{children}</RouterNowContext.Provider>;
}

/** Reads the router's query now; without a provider, the one last drawn (`drawn`). */
export function useAddressNow(drawn: URLSearchParams): () => URLSearchParams {
  const router = useContext(RouterNowContext);
  const last = useRef(drawn);
  last.current = drawn;
  return () => new URLSearchParams(router ? router.state.location.search : last.current);
}

/** The query as a location's search: "?a=1", or "" when empty. */
export const searchOf = (q: URLSearchParams): string => {
  const text = q.toString();
  return text ? `?${text}` : '';
};

/**
 * A change of the address: `change` gets the query as the router has it now
 * (a copy, to change in place or to return another made of it; null leaves
 * the address as it is) and the page goes there.
 */
export type ChangeAddress = (change: (now: URLSearchParams) => URLSearchParams | void | null, options?: NavigateOptions) => void;

/** The query with the defaults it lacks; null when it lacks none. */
export type AddressDefaults = (query: URLSearchParams) => URLSearchParams | null;

/**
 * `filled`: the defaults the page puts into its address (see
 * useFilledAddress); a change starts from the query with them, so that it
 * does not drop those on their way.
 */
export function useChangeAddress(filled?: AddressDefaults): ChangeAddress {
  const [drawn, setParams] = useSearchParams();
  const now = useAddressNow(drawn);
  // One function for the page's life, with what the last drawing gave.
  const latest = useRef({ now, setParams, filled });
  latest.current = { now, setParams, filled };
  return useCallback<ChangeAddress>((change, options) => {
    const { now, setParams, filled } = latest.current;
    const read = now();
    const current = filled?.(read) ?? read;
    const next = change(current);
    if (next !== null) setParams(next ?? current, options);
  }, []);
}

/**
 * The address with the defaults it lacks, which the page shows and reads at
 * once; the address itself takes them just after each drawing that lacks
 * some (replacing its entry), added to the query as the router has it then.
 */
export function useFilledAddress(filled: AddressDefaults, options?: NavigateOptions): URLSearchParams {
  const [drawn] = useSearchParams();
  const changeAddress = useChangeAddress();
  const wanted = filled(drawn)?.toString();
  useEffect(() => {
    if (wanted !== undefined) changeAddress(filled, { ...options, replace: true });
  }, [wanted]); // eslint-disable-line react-hooks/exhaustive-deps
  return useMemo(() => (wanted === undefined ? drawn : new URLSearchParams(wanted)), [drawn, wanted]);
}
