// The address's query as the router has it at the moment of a change. The
// router draws each navigation as a transition, which a busy page may draw
// seconds later: a change built on the address last drawn (a search typed,
// a switch flipped just after a page was chosen) would undo what the
// navigations not drawn yet did.
import { useContext, useRef } from 'react';
import { UNSAFE_DataRouterContext } from 'react-router';

/** Reads the router's query now; outside a data router, the one last drawn (`drawn`). */
export function useAddressNow(drawn: URLSearchParams): () => URLSearchParams {
  const router = useContext(UNSAFE_DataRouterContext)?.router;
  const last = useRef(drawn);
  last.current = drawn;
  return () => new URLSearchParams(router ? router.state.location.search : last.current);
}
