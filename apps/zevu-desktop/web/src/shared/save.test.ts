import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const toasts: { kind: string; description?: string }[] = [];
vi.mock('./toast', () => ({ showToast: (s: { kind: string; description?: string }) => void toasts.push(s) }));

const { asyncSaveFile, dataSaver, downloadData, downloadFileName, downloadMimeType, fileNames, jsonFileName, saveTextFile } = await import('./save');

type Call = [string, Record<string, unknown> | undefined];
let calls: Call[];
let dialogAnswer: string | null;

beforeEach(() => {
  calls = [];
  toasts.length = 0;
  dialogAnswer = '/home/u/chosen';
  (globalThis as { __ZEVU_SHELL__?: unknown }).__ZEVU_SHELL__ = {
    invoke(cmd: string, args?: Record<string, unknown>) {
      calls.push([cmd, args]);
      if (cmd === 'plugin:dialog|save') return Promise.resolve(dialogAnswer);
      return Promise.resolve(null);
    },
  };
});
afterEach(() => {
  delete (globalThis as { __ZEVU_SHELL__?: unknown }).__ZEVU_SHELL__;
});

const suggested = () => (calls.find((c) => c[0] === 'plugin:dialog|save')?.[1]?.options as { defaultPath: string }).defaultPath;

describe('file names', () => {
  it.each([
    ['report', 'yaml', 'report.yaml'], ['report.yml', 'yaml', 'report.yml'], ['report.YAML', 'yaml', 'report.YAML'],
    ['log.TXT', 'txt', 'log.TXT'], ['log', 'txt', 'log.txt'], ['a.JSON', 'json', 'a.JSON'], ['data', 'json', 'data.json'],
    ['data.yaml', 'json', 'data.yaml.json'], ['x', 'other', 'x.json'],
  ])('downloader: %s as %s -> %s', (name, format, want) => {
    expect(downloadFileName(name, format)).toBe(want);
  });
  it.each([['a.JSON', 'a.JSON.json'], ['a.json', 'a.json'], ['scenario', 'scenario.json']])('saveJSONFile: %s -> %s', (name, want) => {
    expect(jsonFileName(name)).toBe(want);
  });
  it.each([['json', 'application/json'], ['txt', 'text/plain'], ['yaml', 'application/yaml']])('type of %s', (f, want) => {
    expect(downloadMimeType(f)).toBe(want);
  });
  it('the screens\' names', () => {
    expect(fileNames.sessionMessage('websocket', 7)).toBe('websocket-message-7');
    expect(fileNames.sessionLog('socketio', 'r1', 1700000000000)).toBe('socketio-session-r1-1700000000000');
    expect(fileNames.aiChat('chat 1/ü:x-y_z', 5)).toBe('ai-chat-chat_1___x-y_z-5');
    expect(fileNames.brokerMessage('cluster', 'orders', 42)).toBe('cluster_orders_42');
  });
});

describe('saving inside the shell', () => {
  it('asks the dialog with the filter of the name, then writes the chosen path', async () => {
    expect(await saveTextFile('{"a":1}', 'export.YML')).toBe(true);
    expect(calls).toEqual([
      ['plugin:dialog|save', { options: { defaultPath: 'export.YML', filters: [{ name: 'YAML', extensions: ['yaml', 'yml'] }] } }],
      ['plugin:fs|write_text_file', { path: '/home/u/chosen', contents: '{"a":1}' }],
    ]);
  });
  it('a cancelled dialog writes nothing and answers false', async () => {
    dialogAnswer = null;
    expect(await saveTextFile('x', 'collection')).toBe(false);
    expect(calls.map((c) => c[0])).toEqual(['plugin:dialog|save']);
    expect(await downloadData('x', 'websocket-session-1-2', { format: 'txt' })).toBe(false);
  });
  it('outside the shell saveTextFile does nothing', async () => {
    delete (globalThis as { __ZEVU_SHELL__?: unknown }).__ZEVU_SHELL__;
    expect(await saveTextFile('x', 'a.json')).toBe(false);
    expect(calls).toEqual([]);
  });
  it('the downloader names by format, turns objects into indented JSON, and refuses empty data', async () => {
    expect(await downloadData({ a: [1] }, 'report', { format: 'yaml' })).toBe(true);
    expect(suggested()).toBe('report.yaml');
    expect(calls[1][1]?.contents).toBe('{\n  "a": [\n    1\n  ]\n}');
    calls = [];
    expect(await downloadData('plain', 'a.JSON')).toBe(true);
    expect(suggested()).toBe('a.JSON');
    calls = [];
    expect(await downloadData('', 'x')).toBe(false);
    expect(await downloadData(undefined, 'x')).toBe(false);
    expect(calls).toEqual([]);
    expect(toasts).toEqual([
      { kind: 'error', description: 'Данные не переданы для скачивания' },
      { kind: 'error', description: 'Данные не переданы для скачивания' },
    ]);
  });
  it('a failed write shows the downloader\'s toast; the savers pass it on', async () => {
    (globalThis as { __ZEVU_SHELL__?: unknown }).__ZEVU_SHELL__ = {
      invoke: (cmd: string) => (cmd === 'plugin:dialog|save' ? Promise.resolve('/p') : Promise.reject('forbidden path')),
    };
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await downloadData('x', 'a')).toBe(false);
    expect(toasts.at(-1)).toEqual({ kind: 'error', description: 'Не удалось подготовить данные для скачивания' });
    await expect(dataSaver('body', { a: 1 }).saveFile()).rejects.toBe('forbidden path');
    await expect(asyncSaveFile('messages.json', Promise.resolve('[]'))).rejects.toBe('forbidden path');
    err.mockRestore();
  });
  it('the data saver: compact or indented JSON, names unchanged or with ".json"', async () => {
    await dataSaver('content', { a: 1 }).saveFile();
    expect(suggested()).toBe('content');
    expect(calls[1][1]?.contents).toBe('{"a":1}');
    calls = [];
    await dataSaver('a.JSON', { a: 1 }).saveJSONFile();
    expect(suggested()).toBe('a.JSON.json');
    expect(calls[1][1]?.contents).toBe('{\n  "a": 1\n}');
    calls = [];
    await asyncSaveFile('messages.json', Promise.resolve(undefined));
    expect(calls[1][1]).toEqual({ path: '/home/u/chosen', contents: '' });
  });
});
