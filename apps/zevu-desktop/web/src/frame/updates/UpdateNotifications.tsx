// The update notifications inside the shell: checks 5 s after start, every
// 60 minutes and on Ctrl+Shift+U, and the column of cards at the top of the
// window through which the user follows and drives the update.
import { useLang, useTexts } from '../../i18n';
import { frameTexts } from '../texts';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createUpdateService, type UpdateService } from '../../shell/updater';
import { isCheckShortcut, releaseDate, UpdateController, type CardContent, type CardKey, type CardSink } from './machine';

export const FIRST_CHECK_MS = 5000;
export const CHECK_EVERY_MS = 60 * 60 * 1000;
export const DOWNLOAD_DEBOUNCE_MS = 420;

interface Card {
  key: CardKey;
  content: CardContent;
  serial: number;
}

function useCardList() {
  const [cards, setCards] = useState<Card[]>([]);
  const timers = useRef(new Map<CardKey, ReturnType<typeof setTimeout>>());
  const serial = useRef(0);
  const sink = useMemo<CardSink>(() => {
    const stopTimer = (key: CardKey) => {
      const t = timers.current.get(key);
      if (t !== undefined) clearTimeout(t);
      timers.current.delete(key);
    };
    const close = (key: CardKey) => {
      stopTimer(key);
      setCards((list) => list.filter((c) => c.key !== key));
    };
    return {
      show(key, content, durationMs) {
        stopTimer(key);
        const s = ++serial.current;
        // A card shown again under its key goes to the end of the list, unless
        // it only changes in place (the progress card while it fills).
        setCards((list) => {
          const at = list.findIndex((c) => c.key === key);
          if (at >= 0 && content.kind === 'progress' && list[at].content.kind === 'progress') {
            const copy = list.slice();
            copy[at] = { key, content, serial: list[at].serial };
            return copy;
          }
          return [...list.filter((c) => c.key !== key), { key, content, serial: s }];
        });
        if (durationMs && durationMs > 0) timers.current.set(key, setTimeout(() => close(key), durationMs));
      },
      close,
    };
  }, []);
  useEffect(() => () => timers.current.forEach((t) => clearTimeout(t)), []);
  return { cards, sink };
}

function Mark({ mark }: { mark: 'success' | 'error' | 'info' | 'loading' }) {
  if (mark === 'loading') return <span className="zevu-update-mark zevu-update-mark-loading" aria-hidden="true" />;
  const sign = mark === 'success' ? '✓' : mark === 'error' ? '!' : 'i';
  return <span className={`zevu-update-mark zevu-update-mark-${mark}`}>{sign}</span>;
}

function Toggle({ open, onClick }: { open: boolean; onClick: () => void }) {
  const t = useTexts(frameTexts);
  const label = open ? t('updates.collapse') : t('updates.expand');
  return (
    <button type="button" className={`zevu-update-toggle${open ? '' : ' zevu-update-toggle-pulse'}`} aria-label={label} title={label} onClick={onClick}>
      <span aria-hidden="true">{open ? '▴' : '▾'}</span>
    </button>
  );
}

function AvailableCard({ content, onDownload }: { content: Extract<CardContent, { kind: 'available' }>; onDownload: () => void }) {
  const t = useTexts(frameTexts);
  const lang = useLang();
  const [open, setOpen] = useState(false);
  const [pressed, setPressed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  // A card removed within the pause starts nothing.
  useEffect(() => () => clearTimeout(timer.current), []);
  const notes = content.body && content.body.trim() ? content.body : t('updates.defaultNotes');
  return (
    <div className="zevu-update-card zevu-update-available" data-card="update-available">
      <div className="zevu-update-head">
        <span className="zevu-update-pill">v{content.version}</span>
        <span className="zevu-update-title">{t('updates.available')}</span>
        <Toggle open={open} onClick={() => setOpen((o) => !o)} />
      </div>
      {open ? (
        <div className="zevu-update-body">
          <div className="zevu-update-row">
            <span className="zevu-update-label">{t('updates.releaseDate')}</span>
            <span className="zevu-update-date">{releaseDate(content.date, lang)}</span>
          </div>
          <div className="zevu-update-row">
            <span className="zevu-update-label">{t('updates.notes')}</span>
            <span className="zevu-update-notes">{notes}</span>
          </div>
          <button
            type="button"
            className="zevu-update-button"
            disabled={pressed}
            onClick={() => {
              if (pressed) return;
              setPressed(true);
              timer.current = setTimeout(onDownload, DOWNLOAD_DEBOUNCE_MS);
            }}
          >
            {pressed ? (
              <>
                <span className="zevu-update-mark-loading zevu-update-spinner" aria-hidden="true" /> {t('updates.downloading')}
              </>
            ) : (
              t('updates.download')
            )}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function ProgressCard({ content }: { content: Extract<CardContent, { kind: 'progress' }> }) {
  const t = useTexts(frameTexts);
  return (
    <div className="zevu-update-card zevu-update-progress" data-card="update-downloading">
      <div className="zevu-update-title" id="zevu-update-progress-title">{content.complete ? t('updates.downloadComplete') : t('updates.downloading')}</div>
      <div className="zevu-update-bar" role="progressbar" aria-labelledby="zevu-update-progress-title" aria-valuenow={content.percent} aria-valuemin={0} aria-valuemax={100}>
        <div className={`zevu-update-bar-fill${content.complete ? ' zevu-update-bar-done' : ''}`} style={{ width: `${content.percent}%` }} />
      </div>
      <div className="zevu-update-percent">{content.percent}%</div>
    </div>
  );
}

function ReadyCard({ content, onInstall }: { content: Extract<CardContent, { kind: 'ready' }>; onInstall: () => void }) {
  const t = useTexts(frameTexts);
  const [open, setOpen] = useState(true);
  return (
    <div className="zevu-update-card zevu-update-ready" data-card="update-ready-to-install">
      <div className="zevu-update-head">
        <span className="zevu-update-pill">v{content.version}</span>
        <span className="zevu-update-title">{t('updates.ready')}</span>
        <Toggle open={open} onClick={() => setOpen((o) => !o)} />
      </div>
      {open ? (
        <div className="zevu-update-body">
          <div>{t('updates.downloaded')}</div>
          <div>{t('updates.installNow')}</div>
          {content.error ? <div className="zevu-update-error-text">{content.error}</div> : null}
          <button type="button" className="zevu-update-button" onClick={onInstall}>
            {t('updates.install')}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function StatusCard({ cardKey, content }: { cardKey: CardKey; content: Extract<CardContent, { kind: 'status' }> }) {
  return (
    <div className={`zevu-update-card zevu-update-status zevu-update-status-${content.mark}`} data-card={cardKey}>
      <Mark mark={content.mark} />
      <div>
        <div className="zevu-update-title">{content.title}</div>
        {content.description ? <div className="zevu-update-description">{content.description}</div> : null}
      </div>
    </div>
  );
}

export function UpdateCards({ cards, onDownload, onInstall }: { cards: Card[]; onDownload: () => void; onInstall: () => void }) {
  const drawn: ReactNode[] = cards.map((c) => {
    const key = `${c.key}-${c.serial}`;
    switch (c.content.kind) {
      case 'available':
        return <AvailableCard key={key} content={c.content} onDownload={onDownload} />;
      case 'progress':
        return <ProgressCard key={key} content={c.content} />;
      case 'ready':
        return <ReadyCard key={key} content={c.content} onInstall={onInstall} />;
      default:
        return <StatusCard key={key} cardKey={c.key} content={c.content} />;
    }
  });
  return (
    <div className="zevu-update-cards" aria-live="polite">
      {drawn}
    </div>
  );
}

/** Placed by the frame beside the layout, inside the shell only. */
export function UpdateNotifications({ service }: { service?: UpdateService }) {
  const t = useTexts(frameTexts);
  const { cards, sink } = useCardList();
  const texts = useRef(t);
  texts.current = t;
  const controller = useMemo(
    () =>
      new UpdateController(service ?? createUpdateService(), sink, () => ({
        checking: texts.current('updates.checking'),
        installing: texts.current('updates.installing'),
        errorPrefix: texts.current('updates.errorPrefix'),
        checkError: texts.current('updates.checkError'),
        downloadError: texts.current('updates.downloadError'),
        installError: texts.current('updates.installError'),
      })),
    [service, sink],
  );
  useEffect(() => {
    const first = setTimeout(() => void controller.check(), FIRST_CHECK_MS);
    const hourly = setInterval(() => void controller.check(), CHECK_EVERY_MS);
    const onKey = (e: KeyboardEvent) => {
      if (!isCheckShortcut(e)) return;
      e.preventDefault();
      e.stopPropagation();
      void controller.check();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(first);
      clearInterval(hourly);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [controller]);
  return <UpdateCards cards={cards} onDownload={() => void controller.download()} onInstall={() => void controller.install()} />;
}
