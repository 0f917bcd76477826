import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { holds, holdsAny, ROLES, type Permission } from './roles';

export interface AuthContextValue {
  loginEnabled: boolean;
  finished: boolean;
  userId: string;
  roles: readonly string[];
  hasRole(roles: readonly string[]): boolean;
  logout(): void;
}

const noLogin: AuthContextValue = {
  loginEnabled: false,
  finished: true,
  userId: 'user',
  roles: ROLES,
  hasRole: () => true,
  logout: () => {},
};

const AuthContext = createContext<AuthContextValue>(noLogin);

/**
 * The authentication context. Without the identity-server login (always so
 * inside the shell) the user holds every role. The browser deployment's login
 * is not part of this build: there too the user holds every role.
 */
export function AuthProvider({ children }: { children: ReactNode }) {
  return <AuthContext.Provider value={noLogin}>{children}</AuthContext.Provider>;
}

export const useAuth = () => useContext(AuthContext);

/** The role check: the named permissions and a general check for a list of roles. */
export function useRoles() {
  const auth = useAuth();
  return useMemo(
    () => ({
      can: (permission: Permission) => !auth.loginEnabled || holds(permission, auth.roles),
      hasAny: (roles: readonly string[]) => !auth.loginEnabled || holdsAny(roles, auth.roles),
    }),
    [auth],
  );
}
