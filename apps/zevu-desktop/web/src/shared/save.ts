// Saving texts to files: inside the shell through its save dialog and the
// write of the file chosen there, in a browser as a download. The naming
// rules of each saver are kept as small functions of their own.
import { useCallback, useState } from 'react';
import { showToast } from './toast';
import { sharedTexts } from './texts';
import { textOf } from '../i18n';

import { shellBridge } from '../api/where';

const t = textOf(sharedTexts);

export type SaveFormat = 'json' | 'txt' | 'yaml';
export interface SaveFilter {
  name: string;
  extensions: string[];
}

/** The save dialog's filter for a suggested file name. */
export function saveFilterFor(name: string): SaveFilter {
  const lower = name.toLowerCase();
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return { name: 'YAML', extensions: ['yaml', 'yml'] };
  if (lower.endsWith('.json')) return { name: 'JSON', extensions: ['json'] };
  return { name: 'Все файлы', extensions: ['*'] };
}

/**
 * Saves a text through the shell's save dialog: true when written, false when
 * the user cancelled or outside the shell. A failed write rejects.
 */
export async function saveTextFile(text: string, suggestedName: string): Promise<boolean> {
  const bridge = shellBridge();
  if (!bridge) return false;
  const path = await bridge.invoke('plugin:dialog|save', {
    options: { defaultPath: suggestedName, filters: [saveFilterFor(suggestedName)] },
  });
  if (typeof path !== 'string' || !path) return false;
  await bridge.invoke('plugin:fs|write_text_file', { path, contents: text });
  return true;
}

/** The downloader's file name: the format's extension unless the name has it (any case). */
export function downloadFileName(name: string, format: SaveFormat | string): string {
  const lower = name.toLowerCase();
  if (format === 'yaml') return lower.endsWith('.yaml') || lower.endsWith('.yml') ? name : `${name}.yaml`;
  if (format === 'txt') return lower.endsWith('.txt') ? name : `${name}.txt`;
  return lower.endsWith('.json') ? name : `${name}.json`;
}

export function downloadMimeType(format: SaveFormat | string): string {
  if (format === 'txt') return 'text/plain';
  if (format === 'yaml') return 'application/yaml';
  return 'application/json';
}

/** `saveJSONFile`'s name: ".json" appended unless the name ends with it exactly (case counts). */
export function jsonFileName(name: string): string {
  return name.endsWith('.json') ? name : `${name}.json`;
}

/** The names the screens save under. */
export const fileNames = {
  websocketLog: 'websocket-log',
  socketioLog: 'socketio-log',
  graphqlLog: 'graphql-log',
  sessionMessage: (kind: 'websocket' | 'socketio' | 'graphql', id: string | number) => `${kind}-message-${id}`,
  sessionLog: (kind: 'websocket' | 'socketio' | 'graphql', requestId: string | number, at: number) => `${kind}-session-${requestId}-${at}`,
  aiChat: (sessionKey: string, at: number) => `ai-chat-${sessionKey.replace(/[^A-Za-z0-9_-]/g, '_')}-${at}`,
  brokerMessage: (...parts: (string | number)[]) => parts.join('_'),
  messages: 'messages.json',
};

function browserDownload(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

async function asText(data: unknown): Promise<string> {
  if (typeof data === 'string') return data;
  if (typeof Blob !== 'undefined' && data instanceof Blob) return data.text();
  return JSON.stringify(data, null, 2);
}

function isEmpty(data: unknown): boolean {
  return data === undefined || data === null || data === '';
}

export interface DownloadOptions {
  format?: SaveFormat;
}

/**
 * The downloader's step without its busy flag: true when the data was
 * handed to the save step. Failures show a toast and answer false.
 */
export async function downloadData(data: unknown, fileName = 'data', options: DownloadOptions = {}): Promise<boolean> {
  if (isEmpty(data)) {
    showToast({ kind: 'error', description: t('save.noData') });
    return false;
  }
  const format = options.format ?? 'json';
  try {
    const text = await asText(data);
    const name = downloadFileName(fileName, format);
    if (shellBridge()) return await saveTextFile(text, name);
    browserDownload(text, name, downloadMimeType(format));
    return true;
  } catch (e) {
    console.error(e);
    showToast({ kind: 'error', description: t('save.prepareFailed') });
    return false;
  }
}

/** The downloader: `download` and its busy flag `isLoading`. */
export function useDownloader() {
  const [isLoading, setLoading] = useState(false);
  const download = useCallback(async (data: unknown, fileName = 'data', options: DownloadOptions = {}) => {
    if (isEmpty(data)) return downloadData(data, fileName, options);
    setLoading(true);
    try {
      return await downloadData(data, fileName, options);
    } finally {
      setLoading(false);
    }
  }, []);
  return { download, isLoading };
}

/** The data saver for a fixed name and data. Neither call catches a failure. */
export function dataSaver(name: string, data: unknown) {
  return {
    async saveFile(): Promise<void> {
      const text = typeof data === 'string' ? data : JSON.stringify(data);
      if (shellBridge()) await saveTextFile(text, name);
      else browserDownload(text, name, 'text/json');
    },
    async saveJSONFile(): Promise<void> {
      const text = typeof data === 'string' ? data : JSON.stringify(data, null, 2);
      const file = jsonFileName(name);
      if (shellBridge()) await saveTextFile(text, file);
      else browserDownload(text, file, 'application/json');
    },
    async copyToClipboard(): Promise<void> {
      await navigator.clipboard.writeText(typeof data === 'string' ? data : JSON.stringify(data, null, 2));
    },
  };
}

/** The deferred saver: waits for the text (absent: empty), then saves it under the name unchanged. */
export async function asyncSaveFile(name: string, text: Promise<string | undefined | null>): Promise<void> {
  const value = (await text) ?? '';
  if (shellBridge()) await saveTextFile(value, name);
  else browserDownload(value, name, 'text/json');
}
