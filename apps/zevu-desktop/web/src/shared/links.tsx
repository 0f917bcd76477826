// The addresses the frame and the lower folders link to. Each is a page of
// an area, written once in that area's public file; the area's manifest
// gives it here under a name (`links`), and the frame puts the list into
// this context. A link no listed area gives leads home.
import { createContext, useContext, type ReactNode } from 'react';

export interface Links {
  /** the not-found page */
  notFound: string;
  /** the page of a refused page ("403") and of a refused application */
  forbidden: string;
  accessDenied: string;
  /** questions and answers */
  faq: string;
  notifications: string;
  /** the user's own profile */
  profile: string;
  /** a scenario's own page */
  scenario: (id: number) => string;
  /** a broker's own page, below its family's route (the family's type: "KAFKA") */
  broker: (familyType: string, name: string) => string;
  /** the pages the onboarding tours start on */
  brokers: string;
  scenarios: string;
  apiClient: string;
  management: string;
}

export type LinkName = keyof Links;

const HOME = '/';

/** Every link, those no area gives leading home. */
export function completeLinks(given: Partial<Links>): Links {
  return {
    notFound: HOME,
    forbidden: HOME,
    accessDenied: HOME,
    faq: HOME,
    notifications: HOME,
    profile: HOME,
    scenario: () => HOME,
    broker: () => HOME,
    brokers: HOME,
    scenarios: HOME,
    apiClient: HOME,
    management: HOME,
    ...given,
  };
}

const LinksContext = createContext<Links>(completeLinks({}));

export function LinksProvider({ links, children }: { links: Links; children: ReactNode }) {
  return <LinksContext.Provider value={links}>{children}</LinksContext.Provider>;
}

export const useLinks = (): Links => useContext(LinksContext);
