// The address's query as the router has it at the moment of a change. The
// router draws each navigation as a transition, which a busy page may draw
// seconds later: a change built on the address last drawn (a search typed,
// a switch flipped just after a page was chosen) would undo what the
// navigations not drawn yet did.
import { createContext, useContext, useRef, type ReactNode } from 'react';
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

/**
 * A change of the address: `change` gets the query as the router has it now
 * (a copy, to change in place or to return another made of it) and the page
 * goes there.
 */
export type ChangeAddress = (change: (now: URLSearchParams) => URLSearchParams | void, options?: NavigateOptions) => void;

export function useChangeAddress(): ChangeAddress {
  const [drawn, setParams] = useSearchParams();
  const now = useAddressNow(drawn);
  return (change, options) => {
    const current = now();
    setParams(change(current) ?? current, options);
  };
}
