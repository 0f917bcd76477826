// What the guide offers the rest of the interface (the user menu, the side
// menu's version label): start a tour, reset the tours, show the latest
// versions. Outside the provider each does nothing.
import { createContext, useContext } from 'react';

export interface Guide {
  /** starts the tour of this id (ignored while another is shown or being prepared) */
  startTour(id: string): void;
  /** "Пройти обучение заново": every tour unfinished again; the current page's tour starts */
  resetOnboarding(): void;
  /** opens "Последние версии" */
  openLatestVersions(): void;
}

const none: Guide = { startTour: () => {}, resetOnboarding: () => {}, openLatestVersions: () => {} };

export const GuideContext = createContext<Guide>(none);

export const useGuide = () => useContext(GuideContext);
