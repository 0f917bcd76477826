// The read-only payload viewer of message and response views. JSON and
// AVRO payloads that look like JSON are printed with tab indentation (large
// ones in a worker, so the page keeps answering); texts over 500 KB get
// lighter editor settings; texts over 5 MB are cut to their first 50,000
// lines with a note of how many there were.
import { useTexts } from '../i18n';
import { Alert } from 'antd';
import { parse, stringify } from 'lossless-json';
import { useEffect, useState } from 'react';
import { CodeEditor } from './CodeEditor';
import { chooseLanguage } from './layout';
import { cutLarge, LIGHT_ABOVE, payloadLooksLikeJson } from './viewerModel';
import { editorTexts } from './texts';
import type { EditorOptions } from './types';

const WORKER_ABOVE = 64 * 1024;

let worker: Worker | null = null;
let nextId = 1;
const waiting = new Map<number, (r: { text?: string; error?: boolean }) => void>();

function prettyInWorker(text: string): Promise<{ text?: string; error?: boolean }> {
  if (!worker) {
    worker = new Worker(new URL('./pretty.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (e: MessageEvent<{ id: number; text?: string; error?: boolean }>) => {
      waiting.get(e.data.id)?.(e.data);
      waiting.delete(e.data.id);
    };
  }
  const id = nextId++;
  return new Promise((res) => {
    waiting.set(id, res);
    worker!.postMessage({ id, text });
  });
}

function prettyHere(text: string): { text?: string; error?: boolean } {
  try {
    return { text: stringify(parse(text), null, '\t') ?? text };
  } catch {
    return { error: true };
  }
}

export interface PayloadViewerProps {
  text: string;
  schemaType?: 'JSON' | 'AVRO' | 'PROTOBUF' | string | null;
  language?: string;
  height?: number | string;
  ariaLabel?: string;
}

interface Prepared {
  text: string;
  jsonFailed: boolean;
  note?: string;
}

export function PayloadViewer({ text, schemaType, language, height = 400, ariaLabel }: PayloadViewerProps) {
  const te = useTexts(editorTexts);
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  const wantsJson = (schemaType === 'JSON' || schemaType === 'AVRO' || !schemaType) && payloadLooksLikeJson(text);

  useEffect(() => {
    let live = true;
    setPrepared(null);
    const finish = (body: string, jsonFailed: boolean) => {
      if (!live) return;
      const cut = cutLarge(body);
      const note = cut.cut ? te('viewer.cut', { shownLines: cut.shownLines, totalLines: cut.totalLines }) : undefined;
      setPrepared({ text: note ? `${cut.text}\n\n${note}` : cut.text, jsonFailed, note });
    };
    if (!wantsJson) finish(text, false);
    else if (text.length > WORKER_ABOVE) void prettyInWorker(text).then((r) => finish(r.text ?? text, !!r.error));
    else {
      const r = prettyHere(text);
      finish(r.text ?? text, !!r.error);
    }
    return () => {
      live = false;
    };
  }, [text, wantsJson, te]);

  if (!prepared) {
    return (
      <div className="zevu-code-editor zevu-code-editor-loading" style={{ height }} aria-busy="true">
        {te('viewer.preparing')}
      </div>
    );
  }
  const large = prepared.text.length > LIGHT_ABOVE;
  const lang = large ? 'plaintext' : (language ?? (wantsJson && !prepared.jsonFailed ? 'json' : chooseLanguage(prepared.text, schemaType)));
  const light: EditorOptions = large
    ? { wordWrap: 'off', folding: false, renderLineHighlight: 'none', occurrencesHighlight: 'off', links: false, renderValidationDecorations: 'off', stopRenderingLineAfter: 2000, largeFileOptimizations: true }
    : {};
  return (
    <div className="zevu-payload-viewer" data-cut={prepared.note ? 'true' : 'false'}>
      {prepared.jsonFailed && <Alert className="zevu-viewer-note" type="warning" showIcon message={te('viewer.jsonFailed')} />}
      <CodeEditor value={prepared.text} language={lang} readOnly height={height} showBeautifyButton={false} options={light} ariaLabel={ariaLabel} />
    </div>
  );
}
