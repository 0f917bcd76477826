// The guide's rules without a screen: which tour starts on its own, the
// tour state after a completion or a reset, the change of the cached state
// that is taken back when the backend refuses it, and the wait for a
// step's element.
import type { Model } from '../api/models';
import type { Section, Tour } from './tours';

export type TourState = Model<'Tours'>;
export type OnboardingState = Model<'OnboardingState'>;

export const SECTIONS: readonly Section[] = ['dashboard', 'brokers', 'scenarios', 'rest', 'management'];

/** The state assumed before the backend answered, and the one a reset asks for: nothing finished. */
export const UNFINISHED: TourState = { dashboard: false, brokers: false, scenarios: false, rest: false, management: false };

/** Whether a tour may start on this address: exactly its path, or (for a tour with `below`) its path and the addresses below it. */
export function tourMatches(tour: Pick<Tour, 'path' | 'below'>, path: string): boolean {
  if (path === tour.path) return true;
  return tour.below && path.startsWith(tour.path.endsWith('/') ? tour.path : `${tour.path}/`);
}

export interface AutoStartInput {
  path: string;
  /** the backend's answer; undefined until it came (or when it failed) */
  state: TourState | undefined;
  /** the tours started in this page's life */
  started: ReadonlySet<string>;
  /** a tour is shown or being prepared */
  busy: boolean;
}

/** The tour to start on its own now: the first of the list that starts automatically, was not started yet, matches the address and whose section is unfinished. */
export function autoStartTour(tours: readonly Tour[], { path, state, started, busy }: AutoStartInput): Tour | undefined {
  if (!state || busy) return undefined;
  return tours.find((t) => t.autoStart && !started.has(t.id) && tourMatches(t, path) && !state[t.section]);
}

/** The state with one section finished. */
export const withFinished = (state: TourState | undefined, section: Section): TourState => ({ ...UNFINISHED, ...state, [section]: true });

export interface Cached<T> {
  get(): T | undefined;
  set(value: T | undefined): void;
}

/**
 * Puts `next` into the cache at once and asks the backend for the same
 * change; when the backend refuses, the value from before goes back (and
 * the failure is passed on). Either way the value is read again afterwards.
 */
export async function changeOptimistically<T>(cache: Cached<T>, next: T, call: () => Promise<unknown>, reread: () => unknown): Promise<void> {
  const before = cache.get();
  cache.set(next);
  try {
    await call();
  } catch (e) {
    cache.set(before);
    throw e;
  } finally {
    void reread();
  }
}

/** How long a step waits for its element before it is dropped. */
export const TARGET_WAIT_MS = 1500;

export const guideSelector = (id: string) => `[data-guide-id="${id.replace(/["\\]/g, '\\$&')}"]`;

/**
 * The element carrying `data-guide-id={id}`: looked for at once, then at
 * every change of the page's content, for at most `ms`; null when it did
 * not come.
 */
export function waitForTarget(id: string, ms = TARGET_WAIT_MS, root: Document = document): Promise<Element | null> {
  const find = () => root.querySelector(guideSelector(id));
  const now = find();
  if (now) return Promise.resolve(now);
  return new Promise((resolve) => {
    const done = (el: Element | null) => {
      observer.disconnect();
      clearTimeout(timer);
      resolve(el);
    };
    const observer = new MutationObserver(() => {
      const el = find();
      if (el) done(el);
    });
    observer.observe(root.body ?? root.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-guide-id'] });
    const timer = setTimeout(() => done(find()), ms);
  });
}
