// The update notifications without their drawing: the state that keeps
// checks, downloads and installations from overlapping, the percentage of a
// download, the redraw limit of the progress card, and the controller that
// drives the update service and tells the card list what to show.
import type { DownloadProgress, UpdateService, UpdateStep, UpdateSummary } from '../../shell/updater';
import { updateFailureText } from '../../shell/updater';

export type UpdateState = 'idle' | 'checking' | 'available' | 'downloading' | 'readyToInstall' | 'installing';
export type UpdateEvent =
  | 'checkStarted'
  | 'updateFound'
  | 'noneFound'
  | 'checkFailed'
  | 'downloadStarted'
  | 'downloadSucceeded'
  | 'downloadFailed'
  | 'installStarted'
  | 'installFailed';

const TRANSITIONS: Record<UpdateState, Partial<Record<UpdateEvent, UpdateState>>> = {
  idle: { checkStarted: 'checking' },
  checking: { updateFound: 'available', noneFound: 'idle', checkFailed: 'idle' },
  available: { downloadStarted: 'downloading' },
  downloading: { downloadSucceeded: 'readyToInstall', downloadFailed: 'idle' },
  readyToInstall: { installStarted: 'installing' },
  installing: { installFailed: 'readyToInstall' },
};

/** The next state, or undefined when the event does not apply in this state. */
export function nextState(state: UpdateState, event: UpdateEvent): UpdateState | undefined {
  return TRANSITIONS[state][event];
}

/** The whole percentage of a download: 0 while the total is unknown or 0. */
export function downloadPercent(downloaded: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.max(0, Math.min(100, Math.round((downloaded / total) * 100)));
}

/** At most one redraw per `interval` ms; "started" and "finished" always redraw. */
export function redrawLimiter(interval = 150, now: () => number = () => Date.now()) {
  let last = -Infinity;
  return (p: DownloadProgress): boolean => {
    const t = now();
    if (p.event !== 'progress' || t - last >= interval) {
      last = t;
      return true;
    }
    return false;
  };
}

export type CardKey =
  | 'update-checking'
  | 'update-available'
  | 'update-downloading'
  | 'update-ready-to-install'
  | 'update-installing'
  | 'update-error';

export type CardContent =
  | { kind: 'status'; mark: 'success' | 'error' | 'info' | 'loading'; title: string; description?: string }
  | { kind: 'available'; version: string; date?: string; body?: string }
  | { kind: 'progress'; percent: number; complete: boolean }
  | { kind: 'ready'; version: string; error?: string };

export interface CardSink {
  show(key: CardKey, content: CardContent, durationMs?: number): void;
  close(key: CardKey): void;
}

export interface UpdateTexts {
  checking: string;
  installing: string;
  errorPrefix: string;
  checkError: string;
  downloadError: string;
  installError: string;
}

export const ERROR_CARD_MS = 5000;

/** Drives one page's updates; every call runs on the page's event loop. */
export class UpdateController {
  state: UpdateState = 'idle';
  private offer: UpdateSummary | undefined;
  private installError: string | undefined;

  constructor(
    private readonly service: Pick<UpdateService, 'checkForUpdate' | 'downloadUpdate' | 'installUpdate'>,
    private readonly cards: CardSink,
    private readonly texts: () => UpdateTexts,
    private readonly redraw: (p: DownloadProgress) => boolean = redrawLimiter(),
  ) {}

  private go(event: UpdateEvent): boolean {
    const next = nextState(this.state, event);
    if (!next) return false;
    this.state = next;
    return true;
  }

  private error(e: unknown, step: UpdateStep, fallback: string) {
    const own = updateFailureText(e, step);
    // The service's own step texts stand in for "no text"; the card has its own.
    const text = own === updateFailureText(undefined, step) ? fallback : own;
    this.cards.show('update-error', { kind: 'status', mark: 'error', title: `${this.texts().errorPrefix}${text}` }, ERROR_CARD_MS);
  }

  async check(): Promise<void> {
    if (!this.go('checkStarted')) return;
    this.cards.show('update-checking', { kind: 'status', mark: 'loading', title: this.texts().checking });
    try {
      const found = await this.service.checkForUpdate();
      this.cards.close('update-checking');
      if (found) {
        this.go('updateFound');
        this.offer = found;
        this.cards.show('update-available', { kind: 'available', version: found.version, date: found.date, body: found.body });
      } else {
        this.go('noneFound');
      }
    } catch (e) {
      this.cards.close('update-checking');
      this.go('checkFailed');
      console.error('Update check error:', e);
      this.error(e, 'check', this.texts().checkError);
    }
  }

  async download(): Promise<void> {
    const offer = this.offer;
    if (!offer || !this.go('downloadStarted')) return;
    this.cards.close('update-available');
    this.cards.show('update-downloading', { kind: 'progress', percent: 0, complete: false });
    try {
      await this.service.downloadUpdate(offer.version, (p) => {
        if (!this.redraw(p)) return;
        if (p.event === 'finished') this.cards.show('update-downloading', { kind: 'progress', percent: 100, complete: true });
        else if (p.event === 'started') this.cards.show('update-downloading', { kind: 'progress', percent: downloadPercent(0, p.total), complete: false });
        else this.cards.show('update-downloading', { kind: 'progress', percent: downloadPercent(p.downloaded, p.total), complete: false });
      });
      this.cards.close('update-downloading');
      this.go('downloadSucceeded');
      this.installError = undefined;
      this.cards.show('update-ready-to-install', { kind: 'ready', version: offer.version });
    } catch (e) {
      this.cards.close('update-downloading');
      this.cards.close('update-installing');
      this.go('downloadFailed');
      console.error('Download error:', e);
      this.error(e, 'download', this.texts().downloadError);
    }
  }

  async install(): Promise<void> {
    const offer = this.offer;
    if (!offer || !this.go('installStarted')) return;
    this.cards.close('update-ready-to-install');
    this.installError = undefined;
    this.cards.show('update-installing', { kind: 'status', mark: 'loading', title: this.texts().installing });
    try {
      await this.service.installUpdate();
    } catch (e) {
      this.cards.close('update-installing');
      console.error('Install error:', e);
      this.go('installFailed');
      const own = updateFailureText(e, 'install');
      this.installError = own === updateFailureText(undefined, 'install') ? this.texts().installError : own;
      this.cards.show('update-ready-to-install', { kind: 'ready', version: offer.version, error: this.installError });
    }
  }
}

/** Ctrl+Shift+U as the check shortcut: no Alt or Meta, no repeat, not while typing. */
export function isCheckShortcut(e: Pick<KeyboardEvent, 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' | 'repeat' | 'code' | 'key' | 'target'>): boolean {
  if (!e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey || e.repeat) return false;
  if (e.code !== 'KeyU' && e.key.toLowerCase() !== 'u') return false;
  const el = e.target as (HTMLElement & { isContentEditable?: boolean }) | null;
  if (el && typeof el === 'object' && 'tagName' in el) {
    const tag = String(el.tagName).toUpperCase();
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable) return false;
  }
  return true;
}

/** The release date as day, full month name and year; empty when missing or not a date. */
export function releaseDate(date: string | undefined, lang: string): string {
  if (!date) return '';
  const d = new Date(date);
  if (Number.isNaN(d.getTime())) return '';
  return new Intl.DateTimeFormat(lang.startsWith('ru') ? 'ru-RU' : 'en-US', { day: 'numeric', month: 'long', year: 'numeric' }).format(d);
}
