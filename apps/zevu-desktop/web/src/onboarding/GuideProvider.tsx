// The guide around the layout: the tours (each section's tour starts by
// itself once on a page it belongs to, until the backend says the section
// is finished) and the release notes ("Что нового?" once per page life
// after an update, "Последние версии" on request). The tour overlay and the
// notes dialogs load when first shown.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { completeOnboarding, getApplicationInfo, getOnboardingState, getReleaseNotesFrom, resetOnboarding, updateSettings } from '../api/gen/operations';
import { appVersion } from '../shell/commands';
import { useLinks } from '../shared/links';
import { showFailure } from '../shared/toast';
import { i18n, textOf } from '../i18n';
import { keys } from '../live/queryKeys';
import { isInsideShell } from '../api/where';
import { GuideContext, type Guide } from './context';
import { autoStartTour, changeOptimistically, guideSelector, UNFINISHED, waitForTarget, withFinished, type OnboardingState } from './guide';
import { onboardingKeys } from './keys';
import { loadReleaseNotes, whatsNew, withoutSnapshot, type ReleaseNote } from './releaseNotes';
import { onboardingTexts } from './texts';
import { toursAt, type Tour } from './tours';
import type { ShownStep } from './TourView';

const TourView = lazy(() => import('./TourView'));
const NotesDialog = lazy(() => import('./NotesDialog'));

/** The version the interface runs: the shell's inside it, the backend's outside; without "-SNAPSHOT". */
function useCurrentVersion(): { version: string | undefined; settled: boolean } {
  const inside = isInsideShell();
  const shell = useQuery({ queryKey: ['shell', 'appVersion'], queryFn: appVersion, enabled: inside, meta: { silent: true } });
  const info = useQuery({ queryKey: keys.applicationInfo, queryFn: () => getApplicationInfo(), enabled: !inside, meta: { frame: true }, throwOnError: false });
  const raw = inside ? shell.data : info.data?.version;
  return { version: typeof raw === 'string' && raw ? withoutSnapshot(raw) : undefined, settled: inside ? !shell.isPending : !info.isPending };
}

interface Showing {
  tour: Tour;
  steps: ShownStep[];
}

type Notes = { kind: 'whatsNew' | 'latest'; notes: ReleaseNote[] };

export function GuideProvider({ children }: { children: ReactNode }) {
  const qc = useQueryClient();
  const path = useLocation().pathname;
  const links = useLinks();
  const tours = useMemo(() => toursAt(links), [links]);
  // Background reads: a failure turns the guide off quietly (no toast).
  const state = useQuery({ queryKey: onboardingKeys.state(), queryFn: () => getOnboardingState(), staleTime: Infinity, meta: { silent: true }, throwOnError: false });
  const [showing, setShowing] = useState<Showing | null>(null);
  const [preparing, setPreparing] = useState(false);
  const started = useRef(new Set<string>());
  const failed = useRef(false);
  if (state.isError) failed.current = true;

  const version = useCurrentVersion();
  const from = useQuery({ queryKey: onboardingKeys.releaseNotesFrom(), queryFn: () => getReleaseNotesFrom(), staleTime: Infinity, meta: { silent: true }, throwOnError: false });
  const [notes, setNotes] = useState<Notes | null>(null);
  const [notesChecked, setNotesChecked] = useState(false);
  const checking = useRef(false);

  // "Что нового?": once per page life, as soon as both versions are known.
  useEffect(() => {
    if (checking.current) return;
    if (!version.settled || from.isPending) return;
    checking.current = true;
    const current = version.version;
    const seen = from.data?.showReleaseNotesFrom;
    if (!current || from.isError || seen === null || seen === undefined) {
      setNotesChecked(true);
      return;
    }
    void loadReleaseNotes(i18n.language)
      .then((all) => {
        const shown = whatsNew(all, seen, current);
        if (shown.length) setNotes({ kind: 'whatsNew', notes: shown });
      })
      .catch(() => {})
      .finally(() => setNotesChecked(true));
  }, [version.settled, version.version, from.isPending, from.isError, from.data]);

  const closeNotes = useCallback(() => {
    const was = notes;
    setNotes(null);
    const current = version.version;
    if (was?.kind !== 'whatsNew' || !current) return;
    qc.setQueryData(onboardingKeys.releaseNotesFrom(), { showReleaseNotesFrom: current });
    updateSettings({ userSettings: { showReleaseNotesFrom: current } }).catch((e) => void showFailure(e));
  }, [notes, qc, version.version]);

  const openLatestVersions = useCallback(() => {
    void loadReleaseNotes(i18n.language).then((all) => setNotes({ kind: 'latest', notes: all }));
  }, []);

  const busy = showing !== null || preparing;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const startTour = useCallback(
    (id: string, auto = false) => {
      const tour = tours.find((t) => t.id === id);
      if (!tour || busyRef.current) return;
      busyRef.current = true;
      setPreparing(true);
      const at = window.location.href;
      void Promise.all(tour.steps.map((s) => waitForTarget(s.target).then((el) => (el ? s : null)))).then((found) => {
        setPreparing(false);
        // An automatic start whose page was left meanwhile waits for the next visit.
        if (auto && window.location.href !== at) {
          busyRef.current = false;
          return;
        }
        const t = textOf(onboardingTexts);
        const steps = found.flatMap((s) => (s ? [{ target: s.target, placement: s.placement, title: t(s.title), description: t(s.description) }] : []));
        if (!steps.length) {
          started.current.add(tour.id);
          busyRef.current = false;
          return;
        }
        setShowing({ tour, steps });
      });
    },
    [tours],
  );

  const reread = useCallback(() => readAnew(qc, onboardingKeys.state()), [qc]);
  const cache = useMemo(
    () => ({
      get: () => qc.getQueryData<OnboardingState>(onboardingKeys.state()),
      set: (v: OnboardingState | undefined) => qc.setQueryData(onboardingKeys.state(), v),
    }),
    [qc],
  );

  const closeTour = useCallback(() => {
    const shown = showing;
    setShowing(null);
    if (!shown) return;
    started.current.add(shown.tour.id);
    const section = shown.tour.section;
    changeOptimistically(cache, { tours: withFinished(cache.get()?.tours, section) }, () => completeOnboarding({ onboardingCompleteRequest: { section } }), reread).catch((e) => void showFailure(e));
  }, [showing, cache, reread]);

  const reset = useCallback(() => {
    started.current.clear();
    changeOptimistically(cache, { tours: { ...UNFINISHED } }, () => resetOnboarding(), reread).catch((e) => void showFailure(e));
  }, [cache, reread]);

  // The automatic start, whenever the address or the tour state changes.
  const notesBusy = !notesChecked || notes !== null;
  useEffect(() => {
    if (failed.current || !state.isSuccess || notesBusy) return;
    const tour = autoStartTour(tours, { path, state: state.data?.tours, started: started.current, busy });
    if (tour) startTour(tour.id, true);
  }, [path, state.isSuccess, state.data, busy, notesBusy, startTour, tours]);

  const guide = useMemo<Guide>(() => ({ startTour: (id) => startTour(id), resetOnboarding: reset, openLatestVersions }), [startTour, reset, openLatestVersions]);

  return (
    <GuideContext.Provider value={guide}>
      {children}
      {showing ? (
        <Suspense fallback={null}>
          <TourView key={showing.tour.id} id={showing.tour.id} steps={showing.steps} find={(target) => document.querySelector<HTMLElement>(guideSelector(target))} onClose={closeTour} />
        </Suspense>
      ) : null}
      {notes ? (
        <Suspense fallback={null}>
          <NotesDialog kind={notes.kind} notes={notes.notes} onClose={closeNotes} />
        </Suspense>
      ) : null}
    </GuideContext.Provider>
  );
}
