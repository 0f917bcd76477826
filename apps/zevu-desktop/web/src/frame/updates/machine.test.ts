import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadProgress, UpdateSummary } from '../../shell/updater';
import { UpdateError } from '../../shell/updater';
import {
  downloadPercent, ERROR_CARD_MS, isCheckShortcut, nextState, redrawLimiter, releaseDate, UpdateController,
  type CardContent, type CardKey, type UpdateEvent, type UpdateState,
} from './machine';

describe('update state', () => {
  const all: UpdateEvent[] = ['checkStarted', 'updateFound', 'noneFound', 'checkFailed', 'downloadStarted', 'downloadSucceeded',
    'downloadFailed', 'installStarted', 'installFailed'];
  const allowed: [UpdateState, UpdateEvent, UpdateState][] = [
    ['idle', 'checkStarted', 'checking'],
    ['checking', 'updateFound', 'available'],
    ['checking', 'noneFound', 'idle'],
    ['checking', 'checkFailed', 'idle'],
    ['available', 'downloadStarted', 'downloading'],
    ['downloading', 'downloadSucceeded', 'readyToInstall'],
    ['downloading', 'downloadFailed', 'idle'],
    ['readyToInstall', 'installStarted', 'installing'],
    ['installing', 'installFailed', 'readyToInstall'],
  ];
  it('follows exactly the table', () => {
    for (const state of ['idle', 'checking', 'available', 'downloading', 'readyToInstall', 'installing'] as UpdateState[]) {
      for (const event of all) {
        const row = allowed.find(([s, e]) => s === state && e === event);
        expect(nextState(state, event), `${state} + ${event}`).toBe(row?.[2]);
      }
    }
  });
});

describe('percentages', () => {
  it.each([
    [0, 0, 0], [500, 0, 0], [1, 3, 33], [2, 3, 67], [999, 1000, 100], [5, 1000, 1], [4, 1000, 0], [1000, 1000, 100], [2000, 1000, 100],
  ])('%i of %i -> %i %%', (d, t, want) => {
    expect(downloadPercent(d, t)).toBe(want);
  });
  it('redraws at most once per 150 ms, started and finished always', () => {
    let now = 0;
    const may = redrawLimiter(150, () => now);
    const p = (downloaded: number): DownloadProgress => ({ event: 'progress', downloaded, total: 100, chunkLength: 1 });
    const seen: boolean[] = [];
    seen.push(may({ event: 'started', total: 100 }));
    for (const t of [10, 100, 149, 150, 200, 299, 300]) {
      now = t;
      seen.push(may(p(t)));
    }
    now = 301;
    seen.push(may({ event: 'finished' }));
    expect(seen).toEqual([true, false, false, false, true, false, false, true, true]);
  });
});

describe('the check shortcut', () => {
  const base = { ctrlKey: true, shiftKey: true, altKey: false, metaKey: false, repeat: false, code: 'KeyU', key: 'U', target: null };
  it.each([
    [{}, true],
    [{ key: 'Г', code: 'KeyU' }, true],
    [{ altKey: true }, false],
    [{ metaKey: true }, false],
    [{ repeat: true }, false],
    [{ shiftKey: false }, false],
    [{ code: 'KeyI', key: 'I' }, false],
    [{ target: { tagName: 'INPUT' } }, false],
    [{ target: { tagName: 'textarea' } }, false],
    [{ target: { tagName: 'SELECT' } }, false],
    [{ target: { tagName: 'DIV', isContentEditable: true } }, false],
    [{ target: { tagName: 'DIV', isContentEditable: false } }, true],
  ])('%o -> %s', (change, want) => {
    expect(isCheckShortcut({ ...base, ...change } as unknown as KeyboardEvent)).toBe(want);
  });
});

describe('release date', () => {
  it.each([
    ['2026-12-01T10:00:00Z', 'ru', '1 декабря 2026 г.'],
    ['2026-12-01T10:00:00Z', 'en', 'December 1, 2026'],
    [undefined, 'ru', ''],
    ['not a date', 'en', ''],
  ])('%s in %s', (d, lang, want) => {
    expect(releaseDate(d, lang)).toBe(want);
  });
});

// The controller with a scripted update service and a recording card list.
function setup() {
  const shown: [CardKey, CardContent, number | undefined][] = [];
  const open = new Map<CardKey, CardContent>();
  const cards = {
    show: (k: CardKey, c: CardContent, d?: number) => {
      shown.push([k, c, d]);
      open.set(k, c);
    },
    close: (k: CardKey) => void open.delete(k),
  };
  const service = {
    check: vi.fn<() => Promise<UpdateSummary | null>>(),
    download: vi.fn<(v: string, cb: (p: DownloadProgress) => void) => Promise<void>>(),
    install: vi.fn<() => Promise<void>>(),
  };
  let now = 0;
  const c = new UpdateController(
    { checkForUpdate: () => service.check(), downloadUpdate: (v, cb) => service.download(v, cb), installUpdate: () => service.install() },
    cards,
    () => ({ checking: 'Проверка обновлений...', installing: 'Установка обновления...', errorPrefix: 'Ошибка: ',
      checkError: 'Ошибка проверки обновлений', downloadError: 'Ошибка загрузки обновления', installError: 'Ошибка установки обновления' }),
    redrawLimiter(150, () => now),
  );
  return { c, service, shown, open, tick: (ms: number) => (now += ms) };
}

const offer: UpdateSummary = { version: '5.2634.0', currentVersion: '5.2633.15', date: '2026-12-01', body: '' };

describe('update controller', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it('a check that finds nothing leaves no card', async () => {
    const { c, service, shown, open } = setup();
    service.check.mockResolvedValue(null);
    await c.check();
    expect(shown.map((s) => s[0])).toEqual(['update-checking']);
    expect([...open.keys()]).toEqual([]);
    expect(c.state).toBe('idle');
  });

  it('an offer shows the update card, and further checks stop', async () => {
    const { c, service, open } = setup();
    service.check.mockResolvedValue(offer);
    await c.check();
    expect([...open.entries()]).toEqual([['update-available', { kind: 'available', version: '5.2634.0', date: '2026-12-01', body: '' }]]);
    await c.check();
    await c.check();
    expect(service.check).toHaveBeenCalledTimes(1);
    expect(c.state).toBe('available');
  });

  it('a failed check shows the error card for 5 s with the failure\'s text, or the step\'s', async () => {
    const { c, service, shown } = setup();
    service.check.mockRejectedValueOnce(new Error('the update server answered 500')).mockRejectedValueOnce('text from the shell');
    await c.check();
    expect(shown.at(-1)).toEqual(['update-error', { kind: 'status', mark: 'error', title: 'Ошибка: the update server answered 500' }, ERROR_CARD_MS]);
    expect(c.state).toBe('idle');
    await c.check();
    expect(shown.at(-1)?.[1]).toEqual({ kind: 'status', mark: 'error', title: 'Ошибка: Ошибка проверки обновлений' });
  });

  it('download: progress redrawn at most every 150 ms, 0 % while the total is unknown, 100 % when finished', async () => {
    const { c, service, shown, open, tick } = setup();
    service.check.mockResolvedValue(offer);
    await c.check();
    service.download.mockImplementation(async (version, cb) => {
      expect(version).toBe('5.2634.0');
      cb({ event: 'started', total: 0 });
      for (let i = 1; i <= 10; i++) {
        tick(50);
        cb({ event: 'progress', downloaded: i * 10, total: 0, chunkLength: 10 });
      }
      cb({ event: 'finished' });
    });
    await c.download();
    const progress = shown.filter((s) => s[0] === 'update-downloading').map((s) => s[1]);
    expect(progress).toEqual([
      { kind: 'progress', percent: 0, complete: false },
      { kind: 'progress', percent: 0, complete: false },
      { kind: 'progress', percent: 0, complete: false },
      { kind: 'progress', percent: 0, complete: false },
      { kind: 'progress', percent: 0, complete: false },
      { kind: 'progress', percent: 100, complete: true },
    ]);
    expect([...open.entries()]).toEqual([['update-ready-to-install', { kind: 'ready', version: '5.2634.0' }]]);
    expect(c.state).toBe('readyToInstall');
  });

  it('a failed download returns to idle with the error card, and the next check offers again', async () => {
    const { c, service, open } = setup();
    service.check.mockResolvedValue(offer);
    await c.check();
    service.download.mockRejectedValue(new UpdateError('versionMismatch'));
    await c.download();
    expect(c.state).toBe('idle');
    expect(open.get('update-error')).toEqual({ kind: 'status', mark: 'error', title: 'Ошибка: Версия обновления не совпадает с ожидаемой' });
    expect(open.has('update-downloading')).toBe(false);
    await c.check();
    expect(c.state).toBe('available');
  });

  it('a failed install shows the ready card again with the failure; "Установить" retries without a download', async () => {
    const { c, service, open } = setup();
    service.check.mockResolvedValue(offer);
    service.download.mockResolvedValue();
    await c.check();
    await c.download();
    service.install.mockRejectedValueOnce(new Error('cannot put the update in place')).mockRejectedValueOnce(undefined).mockResolvedValue();
    await c.install();
    expect(c.state).toBe('readyToInstall');
    expect(open.get('update-ready-to-install')).toEqual({ kind: 'ready', version: '5.2634.0', error: 'cannot put the update in place' });
    expect(open.has('update-installing')).toBe(false);
    await c.install();
    expect(open.get('update-ready-to-install')).toEqual({ kind: 'ready', version: '5.2634.0', error: 'Ошибка установки обновления' });
    await c.install();
    expect(c.state).toBe('installing');
    expect(open.get('update-installing')).toEqual({ kind: 'status', mark: 'loading', title: 'Установка обновления...' });
    expect(service.download).toHaveBeenCalledTimes(1);
  });
});
