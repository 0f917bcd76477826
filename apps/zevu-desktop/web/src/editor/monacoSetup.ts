// The editor engine, set up once per page: Monaco from the bundle (never
// from a CDN), its JSON, CSS, HTML and TypeScript workers as same-origin
// module workers (so the shell's content-security policy holds), the two
// themes, and the JSON marker remap.
import { loader } from '@monaco-editor/react';
import * as monaco from 'monaco-editor';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import CssWorker from 'monaco-editor/language/css/css.worker?worker';
import HtmlWorker from 'monaco-editor/language/html/html.worker?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker?worker';
import TsWorker from 'monaco-editor/language/typescript/ts.worker?worker';
import { textOf } from '../i18n';
import { markersForOriginal, remapJsonMarkers, substitutePlaceholders, type MarkerLike, type Substituted } from './jsonParams';
import { registerSql } from './sqlMonaco';
import { editorTexts } from './texts';

declare global {
  interface Window {
    /** Workers started by label, for the browser test. */
    __zevuEditorWorkers?: string[];
  }
}

self.MonacoEnvironment = {
  getWorker(_id: string, label: string) {
    (window.__zevuEditorWorkers ??= []).push(label);
    switch (label) {
      case 'json':
        return new JsonWorker();
      case 'css':
      case 'scss':
      case 'less':
        return new CssWorker();
      case 'html':
      case 'handlebars':
      case 'razor':
        return new HtmlWorker();
      case 'typescript':
      case 'javascript':
        return new TsWorker();
      default:
        return new EditorWorker();
    }
  },
};

loader.config({ monaco });

export { monaco };
export type Monaco = typeof monaco;

// Token colours: light / dark. The light ones hold 4.5:1 on the editor's
// white (WCAG 2.1 AA): each is the nearest darker shade of its hue that does.
const COLOURS: [string, string, string][] = [
  ['comment', '757773', '969896'],
  ['string', '677f00', 'b5bd68'],
  ['keyword', '8959a8', 'c397d8'],
  ['number', 'b26216', 'de935f'],
  ['type', '4271ae', '81a2be'],
  ['function', '3e999f', '8abeb7'],
  ['variable', 'c82829', 'cc6666'],
  ['operator', '8959a8', 'c397d8'],
  ['delimiter', '4d4d4c', 'c5c8c6'],
  ['punctuation', '4d4d4c', 'c5c8c6'],
  ['parameter', 'A35F00', 'FFB86C'],
  // The base light theme's pure red (4.0:1), darkened.
  ['attribute.name', 'ee0000', '9cdcfe'],
  ['metatag.content.html', 'ee0000', 'd4d4d4'],
  ['string.sql', 'ee0000', 'ce9178'],
];

monaco.editor.defineTheme('zevu-light', {
  base: 'vs',
  inherit: true,
  rules: COLOURS.map(([token, light]) => ({ token, foreground: light })),
  colors: {},
});
monaco.editor.defineTheme('zevu-dark', {
  base: 'vs-dark',
  inherit: true,
  rules: COLOURS.map(([token, , dark]) => ({ token, foreground: dark })),
  colors: {},
});

/** Our name of a language to Monaco's. */
export function monacoLanguage(language: string): string {
  if (language === 'protobuf') return 'proto';
  return language;
}

// JSON with placeholders: the JSON worker checks a hidden copy of each
// editor's text with the placeholders substituted; its markers, placed back
// on the editor's text and worded as the interface words them, replace the
// markers of the editor's own model. Setting them fires the marker event
// again with the same list, which settles at once.
interface Shadow {
  model: monaco.editor.ITextModel;
  sub: Substituted;
}
const shadows = new Map<string, Shadow>(); // by the editor model's uri
const owners = new Map<string, monaco.editor.ITextModel>(); // shadow uri -> editor model
let shadowCount = 0;

function markerTexts() {
  const te = textOf(editorTexts);
  return {
    keyExpected: te('markers.keyExpected'),
    keyExpectedDetail: te('markers.keyExpectedDetail'),
    trailing: te('markers.trailing'),
    trailingDetail: te('markers.trailingDetail'),
  };
}

const same = (a: readonly MarkerLike[], b: readonly MarkerLike[]) =>
  a.length === b.length &&
  a.every((m, i) => m.message === b[i].message && m.startLineNumber === b[i].startLineNumber && m.startColumn === b[i].startColumn && m.endColumn === b[i].endColumn);

function publish(model: monaco.editor.ITextModel) {
  const shadow = shadows.get(model.uri.toString());
  if (!shadow || model.isDisposed()) return;
  const found = monaco.editor.getModelMarkers({ resource: shadow.model.uri, owner: 'json' });
  const next = remapJsonMarkers(markersForOriginal(model.getValue(), shadow.sub, found), markerTexts());
  const current = monaco.editor.getModelMarkers({ resource: model.uri, owner: 'json' });
  if (!same(current, next)) monaco.editor.setModelMarkers(model, 'json', next);
}

/** Checks the model's JSON with its placeholders substituted; answers the undo. */
export function attachPlaceholderJson(model: monaco.editor.ITextModel): () => void {
  const key = model.uri.toString();
  const sub = substitutePlaceholders(model.getValue());
  const shadowModel = monaco.editor.createModel(sub.text, 'json', monaco.Uri.parse(`inmemory://zevu-json-check/${++shadowCount}.json`));
  shadows.set(key, { model: shadowModel, sub });
  owners.set(shadowModel.uri.toString(), model);
  const sync = () => {
    const shadow = shadows.get(key);
    if (!shadow) return;
    shadow.sub = substitutePlaceholders(model.getValue());
    shadow.model.setValue(shadow.sub.text);
    if (model.getLanguageId() !== 'json') monaco.editor.setModelMarkers(model, 'json', []);
  };
  const changes = model.onDidChangeContent(sync);
  return () => {
    changes.dispose();
    shadows.delete(key);
    owners.delete(shadowModel.uri.toString());
    shadowModel.dispose();
  };
}

// Markers are set after the event has gone round: setting them inside it
// would reach the editor's squiggles out of order and leave stale ones.
const pending = new Set<monaco.editor.ITextModel>();
monaco.editor.onDidChangeMarkers((uris) => {
  for (const uri of uris) {
    const model = owners.get(uri.toString()) ?? (shadows.has(uri.toString()) ? monaco.editor.getModel(uri) : null);
    if (model && model.getLanguageId() === 'json') pending.add(model);
  }
  if (pending.size === 0) return;
  queueMicrotask(() => {
    const models = [...pending];
    pending.clear();
    for (const m of models) publish(m);
  });
});

monaco.json.jsonDefaults.setDiagnosticsOptions({ validate: true, allowComments: false, schemas: [] });

registerSql(monaco);
