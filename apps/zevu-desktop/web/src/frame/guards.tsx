// Helpers that screens share: protected area, error redirect, outlet panel context.
import { Component, createContext, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { Navigate, Outlet, useLocation, useNavigate } from 'react-router';
import { isResponseError } from '../api/runtime';

/**
 * Shows its content (or the nested routes) when allowed; otherwise replaces
 * the address with `to` and passes along that access was denied and the
 * address (without its "#" part) that was asked for.
 */
export function ProtectedArea({ allowed, to = '/', children }: { allowed: boolean; to?: string; children?: ReactNode }) {
  const loc = useLocation();
  if (allowed) return <>{children ?? <Outlet />}</>;
  return <Navigate to={to} replace state={{ accessDenied: true, from: `${loc.pathname}${loc.search}` }} />;
}

/** The status an error carries, when it has one. */
export function errorStatus(e: unknown): number | undefined {
  if (isResponseError(e)) return e.response.status;
  const s = (e as { status?: unknown } | null)?.status;
  return typeof s === 'number' ? s : undefined;
}

function Redirect({ to }: { to: string }) {
  const navigate = useNavigate();
  useEffect(() => {
    void navigate(to, { replace: true });
  }, [navigate, to]);
  return null;
}

/** An area whose error sends the page to "/" + the error's status ("/404" without one). */
export class ErrorRedirect extends Component<{ children: ReactNode }, { to: string | null }> {
  override state = { to: null as string | null };
  static getDerivedStateFromError(e: unknown) {
    return { to: `/${errorStatus(e) ?? 404}` };
  }
  override render() {
    return this.state.to ? <Redirect to={this.state.to} /> : this.props.children;
  }
}

/** An empty shared record through which nested screens and their panels exchange values. */
const OutletPanel = createContext<Record<string, unknown>>({});

export function OutletPanelProvider({ children }: { children: ReactNode }) {
  const value = useMemo(() => ({}) as Record<string, unknown>, []);
  return <OutletPanel.Provider value={value}>{children}</OutletPanel.Provider>;
}

export const useOutletPanel = () => useContext(OutletPanel);
