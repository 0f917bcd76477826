// The update service: asks the shell's updater for an update, downloads it
// with progress reports and installs it, after which the shell relaunches.
// The handles the shell gives out are kept in one holder for the page's life.
import { relaunchAfterUpdate } from './commands';
import { shellBridge, type ShellBridge } from '../api/where';

export type UpdateErrorCode = 'noUpdateAvailable' | 'noDownloadedUpdate' | 'versionMismatch';

const ERROR_TEXTS: Record<UpdateErrorCode, string> = {
  noUpdateAvailable: 'Нет доступных обновлений',
  noDownloadedUpdate: 'Нет загруженного обновления для установки',
  versionMismatch: 'Версия обновления не совпадает с ожидаемой',
};

export class UpdateError extends Error {
  override name = 'UpdateError';
  constructor(public readonly code: UpdateErrorCode) {
    super(ERROR_TEXTS[code]);
  }
}

export type UpdateStep = 'check' | 'download' | 'install';
const STEP_TEXTS: Record<UpdateStep, string> = {
  check: 'Ошибка проверки обновлений',
  download: 'Ошибка загрузки обновления',
  install: 'Ошибка установки обновления',
};

/** The text shown for a failure of the update service. */
export function updateFailureText(e: unknown, step: UpdateStep): string {
  if (e instanceof UpdateError) return ERROR_TEXTS[e.code];
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string' && (e as Error).message) {
    return (e as Error).message;
  }
  return STEP_TEXTS[step];
}

export interface UpdateSummary {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export type DownloadProgress =
  | { event: 'started'; total: number }
  | { event: 'progress'; downloaded: number; total: number; chunkLength: number }
  | { event: 'finished' };

/** What the shell answers for an offered update. */
interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
  bytesRid?: number;
}

type ShellEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

function summary(h: UpdateHandle): UpdateSummary {
  return { version: h.version, currentVersion: h.currentVersion, date: h.date ?? undefined, body: h.body ?? undefined };
}

/** The one slot of the page for the last resolved update. */
export class UpdateHolder {
  private held: UpdateHandle | undefined;
  constructor(
    private readonly bridge: () => ShellBridge | undefined,
    private readonly check: () => Promise<UpdateHandle | null>,
  ) {}

  private close(rid: number | undefined): Promise<void> {
    const b = this.bridge();
    if (!b || rid === undefined) return Promise.resolve();
    return b.invoke('plugin:resources|close', { rid }).then(() => undefined, () => undefined);
  }

  async reset(): Promise<void> {
    const h = this.held;
    this.held = undefined;
    if (h) await Promise.all([this.close(h.rid), this.close(h.bytesRid)]);
  }
  set(h: UpdateHandle): void {
    this.held = h;
  }
  get(): UpdateHandle | undefined {
    return this.held;
  }
  async resolveForVersion(version: string): Promise<UpdateHandle> {
    if (this.held && this.held.version === version) return this.held;
    await this.reset();
    const offered = await this.check();
    if (!offered) throw new UpdateError('noUpdateAvailable');
    if (offered.version !== version) {
      await this.close(offered.rid);
      throw new UpdateError('versionMismatch');
    }
    this.held = offered;
    return offered;
  }
}

let nextEvent = 0;

export function createUpdateService(bridge: () => ShellBridge | undefined = shellBridge, relaunch: () => Promise<void> = relaunchAfterUpdate) {
  const need = () => {
    const b = bridge();
    if (!b) throw new Error('The shell interface is unavailable: the interface runs in a browser');
    return b;
  };
  const askCheck = async () => ((await need().invoke('plugin:updater|check', {})) as UpdateHandle | null) ?? null;
  const holder = new UpdateHolder(bridge, askCheck);

  async function checkForUpdate(): Promise<UpdateSummary | null> {
    try {
      const h = await askCheck();
      await holder.reset();
      if (!h) return null;
      holder.set(h);
      return summary(h);
    } catch (e) {
      console.error('Ошибка при проверке обновлений:', e);
      await holder.reset();
      throw e;
    }
  }

  async function downloadUpdate(version: string, onProgress: (p: DownloadProgress) => void): Promise<void> {
    try {
      const h = await holder.resolveForVersion(version);
      const b = need();
      let downloaded = 0;
      let total = 0;
      const event = `zevu-update-download-${++nextEvent}`;
      const stop = b.listen?.(event, (payload) => {
        const e = payload as ShellEvent;
        if (e.event === 'Started') {
          total = e.data?.contentLength ?? 0;
          downloaded = 0;
          onProgress({ event: 'started', total });
        } else if (e.event === 'Progress') {
          downloaded += e.data.chunkLength;
          onProgress({ event: 'progress', downloaded, total, chunkLength: e.data.chunkLength });
        } else if (e.event === 'Finished') {
          onProgress({ event: 'finished' });
        }
      });
      try {
        h.bytesRid = (await b.invoke('plugin:updater|download', { rid: h.rid, event })) as number;
      } finally {
        stop?.();
      }
    } catch (e) {
      console.error('Ошибка при загрузке обновления:', e);
      throw e;
    }
  }

  async function installUpdate(): Promise<void> {
    try {
      const h = holder.get();
      if (!h || h.bytesRid === undefined) throw new UpdateError('noDownloadedUpdate');
      await need().invoke('plugin:updater|install', { rid: h.rid, bytesRid: h.bytesRid });
      await relaunch();
    } catch (e) {
      console.error('Ошибка при установке/перезапуске:', e);
      throw e;
    }
  }

  return { checkForUpdate, downloadUpdate, installUpdate, holder };
}

export type UpdateService = ReturnType<typeof createUpdateService>;
