import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUpdateService, UpdateError, updateFailureText, type DownloadProgress } from './updater';
import type { ShellBridge } from '../api/where';

interface Offer {
  version: string;
  events?: unknown[];
}

// A stand-in for the shell's updater: each check offers the next of `offers`.
function fakeShell(offers: (Offer | null | 'fail')[]) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  let rid = 0;
  const byRid = new Map<number, Offer>();
  const bridge: ShellBridge = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      if (cmd === 'plugin:updater|check') {
        const o = offers.shift();
        if (o === 'fail') throw 'the update server answered 500';
        if (!o) return null;
        byRid.set(++rid, o);
        return { rid, version: o.version, currentVersion: '5.2633.15', date: '2026-12-01T00:00:00Z', body: null, rawJson: {} };
      }
      if (cmd === 'plugin:updater|download') {
        const o = byRid.get(args!.rid as number)!;
        for (const e of o.events ?? []) listeners.get(args!.event as string)?.(e);
        return 100 + (args!.rid as number);
      }
      return null;
    },
    listen(event, handler) {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  };
  return { bridge, calls, names: () => calls.map((c) => c[0]) };
}

let errors: unknown[][];
beforeEach(() => {
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...a) => void errors.push(a));
});
afterEach(() => vi.restoreAllMocks());

describe('update service', () => {
  it('a check holds the new handle and releases the one before', async () => {
    const shell = fakeShell([{ version: '5.2634.0' }, { version: '5.2635.0' }, null]);
    const s = createUpdateService(() => shell.bridge, async () => {});
    expect(await s.checkForUpdate()).toEqual({ version: '5.2634.0', currentVersion: '5.2633.15', date: '2026-12-01T00:00:00Z', body: undefined });
    expect(s.holder.get()?.rid).toBe(1);
    await s.checkForUpdate();
    expect(shell.calls).toContainEqual(['plugin:resources|close', { rid: 1 }]);
    expect(await s.checkForUpdate()).toBeNull();
    expect(shell.calls).toContainEqual(['plugin:resources|close', { rid: 2 }]);
    expect(s.holder.get()).toBeUndefined();
  });

  it('a failed check empties the holder, logs and passes the failure on', async () => {
    const shell = fakeShell([{ version: '5.2634.0' }, 'fail']);
    const s = createUpdateService(() => shell.bridge, async () => {});
    await s.checkForUpdate();
    await expect(s.checkForUpdate()).rejects.toBe('the update server answered 500');
    expect(s.holder.get()).toBeUndefined();
    expect(errors[0][0]).toBe('Ошибка при проверке обновлений:');
  });

  it('downloads the held version without a new check and counts the bytes', async () => {
    const shell = fakeShell([{ version: '2.0.1', events: [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 400 } },
      { event: 'Progress', data: { chunkLength: 600 } },
      { event: 'Finished' },
    ] }]);
    const s = createUpdateService(() => shell.bridge, async () => {});
    await s.checkForUpdate();
    const seen: DownloadProgress[] = [];
    await s.downloadUpdate('2.0.1', (p) => seen.push(p));
    expect(seen).toEqual([
      { event: 'started', total: 1000 },
      { event: 'progress', downloaded: 400, total: 1000, chunkLength: 400 },
      { event: 'progress', downloaded: 1000, total: 1000, chunkLength: 600 },
      { event: 'finished' },
    ]);
    expect(shell.names().filter((n) => n === 'plugin:updater|check')).toHaveLength(1);
    expect(s.holder.get()?.bytesRid).toBe(101);
  });

  it('a Started without a length reports total 0 throughout', async () => {
    const shell = fakeShell([{ version: '2.0.1', events: [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 5 } }, { event: 'Finished' }] }]);
    const s = createUpdateService(() => shell.bridge, async () => {});
    const seen: DownloadProgress[] = [];
    await s.downloadUpdate('2.0.1', (p) => seen.push(p));
    expect(seen).toEqual([{ event: 'started', total: 0 }, { event: 'progress', downloaded: 5, total: 0, chunkLength: 5 }, { event: 'finished' }]);
  });

  it('asking for a version that is not offered fails and downloads nothing', async () => {
    const shell = fakeShell([{ version: '2.0.2' }, null]);
    const s = createUpdateService(() => shell.bridge, async () => {});
    const mismatch = await s.downloadUpdate('2.0.1', () => {}).catch((e) => e);
    expect(mismatch).toBeInstanceOf(UpdateError);
    expect(updateFailureText(mismatch, 'download')).toBe('Версия обновления не совпадает с ожидаемой');
    expect(shell.calls).toContainEqual(['plugin:resources|close', { rid: 1 }]);
    const none = await s.downloadUpdate('2.0.1', () => {}).catch((e) => e);
    expect(none.code).toBe('noUpdateAvailable');
    expect(shell.names()).not.toContain('plugin:updater|download');
    expect(errors.map((e) => e[0])).toEqual(['Ошибка при загрузке обновления:', 'Ошибка при загрузке обновления:']);
  });

  it('install: nothing downloaded fails; otherwise installs, relaunches, and keeps the update after a failure', async () => {
    const shell = fakeShell([{ version: '2.0.1' }]);
    let relaunched = 0;
    let failInstall = true;
    const inner = shell.bridge.invoke;
    shell.bridge.invoke = async (cmd, args) => {
      if (cmd === 'plugin:updater|install' && failInstall) throw 'cannot put the update in place';
      return inner(cmd, args);
    };
    const s = createUpdateService(() => shell.bridge, async () => void relaunched++);
    const empty = await s.installUpdate().catch((e) => e);
    expect(updateFailureText(empty, 'install')).toBe('Нет загруженного обновления для установки');
    await s.checkForUpdate();
    await s.downloadUpdate('2.0.1', () => {});
    await expect(s.installUpdate()).rejects.toBe('cannot put the update in place');
    expect(relaunched).toBe(0);
    expect(s.holder.get()?.version).toBe('2.0.1');
    failInstall = false;
    await s.installUpdate();
    expect(shell.calls).toContainEqual(['plugin:updater|install', { rid: 1, bytesRid: 101 }]);
    expect(relaunched).toBe(1);
    expect(errors.at(-1)?.[0]).toBe('Ошибка при установке/перезапуске:');
  });
});

describe('failure texts', () => {
  it.each([
    [new UpdateError('noUpdateAvailable'), 'check', 'Нет доступных обновлений'],
    [new UpdateError('noDownloadedUpdate'), 'install', 'Нет загруженного обновления для установки'],
    [new UpdateError('versionMismatch'), 'download', 'Версия обновления не совпадает с ожидаемой'],
    [new Error('the package signature does not verify'), 'download', 'the package signature does not verify'],
    [{ message: 'plain object' }, 'check', 'plain object'],
    [undefined, 'check', 'Ошибка проверки обновлений'],
    [42, 'download', 'Ошибка загрузки обновления'],
    ['a text from the shell', 'download', 'Ошибка загрузки обновления'],
    [{}, 'install', 'Ошибка установки обновления'],
  ] as const)('%o during %s', (e, step, want) => {
    expect(updateFailureText(e, step)).toBe(want);
  });
});
