// The code editor itself (loaded on first use through CodeEditor.tsx).
import { useTexts } from '../i18n';
import { FormatPainterOutlined, SnippetsOutlined } from '@ant-design/icons';
import Editor, { type OnMount } from '@monaco-editor/react';
import { Button, Space, Tooltip } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { formatByLanguage } from './format';
import { asText, chooseLanguage, editorHeight } from './layout';
import { attachPlaceholderJson, monaco, monacoLanguage } from './monacoSetup';
import { ParamTooltip, useParamHover } from './ParamTooltip';
import { findPlaceholders } from './placeholders';
import { SnippetsPicker } from './SnippetsPicker';
import { monacoTheme, usePageTheme } from './theme';
import { variableKind } from './tooltipModel';
import type { CodeEditorProps, EditorOptions, Snippet } from './types';
import './editor.css';
import { editorTexts } from './texts';

type IEditor = Parameters<OnMount>[0];

export const EDITOR_DEFAULTS = {
  tabSize: 2,
  fontSize: 16,
  wordWrap: 'on',
  minimap: { enabled: false },
  automaticLayout: true,
  lineNumbersMinChars: 3,
  scrollbar: { verticalScrollbarSize: 10, horizontalScrollbarSize: 10, verticalSliderSize: 8, horizontalSliderSize: 8 },
  scrollBeyondLastLine: false,
  renderLineHighlight: 'line',
  cursorSmoothCaretAnimation: 'on',
  smoothScrolling: true,
  matchBrackets: 'always',
  occurrencesHighlight: 'off',
  selectionHighlight: false,
  bracketPairColorization: { enabled: false },
  fixedOverflowWidgets: true,
} as const satisfies EditorOptions;

/** Placeholder runs as decoration ranges; runs that touch are joined into one mark. */
export function decorationRanges(model: monaco.editor.ITextModel): monaco.IRange[] {
  const text = model.getValue();
  const runs = findPlaceholders(text);
  const joined: { start: number; end: number }[] = [];
  for (const r of runs) {
    const last = joined.at(-1);
    if (last && last.end === r.start) last.end = r.end;
    else joined.push({ start: r.start, end: r.end });
  }
  return joined.map(({ start, end }) => {
    const a = model.getPositionAt(start);
    const b = model.getPositionAt(end);
    return { startLineNumber: a.lineNumber, startColumn: a.column, endLineNumber: b.lineNumber, endColumn: b.column };
  });
}

export default function CodeEditorImpl(props: CodeEditorProps) {
  const te = useTexts(editorTexts);
  const theme = usePageTheme(props.theme);
  const controlled = props.value !== undefined;
  const initial = useMemo(() => asText(controlled ? props.value : props.defaultValue), []); // eslint-disable-line react-hooks/exhaustive-deps
  const text = controlled ? asText(props.value) : undefined;
  const [current, setCurrent] = useState(initial);
  const language = props.language ?? chooseLanguage(current, props.schemaType);
  const lang = monacoLanguage(language);
  const editorRef = useRef<IEditor | null>(null);
  /** the texts the editor reported, oldest first, that the value prop has not come back with yet */
  const echoes = useRef<string[]>([]);
  const decorations = useRef<monaco.editor.IEditorDecorationsCollection | null>(null);
  const [mounted, setMounted] = useState(false);
  const [dragged, setDragged] = useState<number | undefined>(undefined);
  const [snippetsOpen, setSnippetsOpen] = useState(false);
  const hover = useParamHover();
  const latest = useRef(props);
  latest.current = props;
  const height = editorHeight(props, current, dragged);

  const redecorate = useCallback(() => {
    const ed = editorRef.current;
    const model = ed?.getModel();
    if (!ed || !model) return;
    const marks = lang === 'sql' ? [] : decorationRanges(model);
    const list = marks.map((range) => ({ range, options: { inlineClassName: 'zevu-param-decoration' } }));
    if (!decorations.current) decorations.current = ed.createDecorationsCollection(list);
    else decorations.current.set(list);
  }, [lang]);

  const format = useCallback(async () => {
    const ed = editorRef.current;
    const model = ed?.getModel();
    if (!ed || !model || latest.current.readOnly) return;
    const before = model.getValue();
    const out = await formatByLanguage(language, before, { sqlDialect: latest.current.sqlDialect });
    if (out === null) {
      // Invalid JSON stays as it was; other languages try the engine's own formatting.
      if (language !== 'json') await ed.getAction('editor.action.formatDocument')?.run();
      return;
    }
    if (out === before) return;
    ed.pushUndoStop();
    ed.executeEdits('zevu-format', [{ range: model.getFullModelRange(), text: out }]);
    ed.pushUndoStop();
  }, [language]);

  const insertSnippet = useCallback((s: Snippet) => {
    setSnippetsOpen(false);
    const ed = editorRef.current;
    if (!ed || latest.current.readOnly) return;
    // After the picker has gone, so the key that chose the snippet does not reach the text.
    requestAnimationFrame(() => {
      ed.focus();
      const controller = ed.getContribution('snippetController2') as { insert?: (code: string) => void } | null;
      if (controller?.insert) controller.insert(s.code);
      else {
        const sel = ed.getSelection();
        if (sel) ed.executeEdits('zevu-snippet', [{ range: sel, text: s.code, forceMoveMarkers: true }]);
      }
    });
  }, []);

  const onMount: OnMount = (ed) => {
    editorRef.current = ed;
    // A controlled value that changed while the engine was loading: the
    // editor was made with the first one.
    const model = ed.getModel();
    if (latest.current.value !== undefined && model && asText(latest.current.value) !== model.getValue()) model.setValue(asText(latest.current.value));
    setMounted(true);
    redecorate();
    ed.addAction({
      id: 'zevu.format',
      label: te('formatAction'),
      keybindings: [monaco.KeyMod.Shift | monaco.KeyMod.Alt | monaco.KeyCode.KeyF],
      run: () => void format(),
    });
    ed.addAction({
      id: 'zevu.snippets',
      label: te('snippets'),
      keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyMod.Shift | monaco.KeyCode.Space],
      precondition: undefined,
      run: () => {
        if (latest.current.snippetsConfig && !latest.current.readOnly) setSnippetsOpen(true);
      },
    });
    ed.onDidChangeCursorPosition((e) => {
      latest.current.setCursorParams?.({
        fieldName: latest.current.anchorFieldName,
        anchor: { row: e.position.lineNumber - 1, column: e.position.column - 1 },
      });
    });
    ed.onDidBlurEditorText(() => latest.current.onBlur?.());
    let frame = 0;
    let lastTarget: monaco.editor.IMouseTarget | null = null;
    ed.onMouseMove((e) => {
      lastTarget = e.target;
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const p = latest.current.paramTooltipProps;
        const m = ed.getModel();
        const pos = lastTarget?.position;
        if (!p || !p.onOpenParamsDrawer || !m || !pos || lastTarget?.type !== monaco.editor.MouseTargetType.CONTENT_TEXT) {
          hover.hover(null);
          return;
        }
        const value = m.getValue();
        const at = m.getOffsetAt(pos);
        const run = findPlaceholders(value).find((r) => at >= r.start && at < r.end);
        if (!run) {
          hover.hover(null);
          return;
        }
        const a = m.getPositionAt(run.start);
        const b = m.getPositionAt(run.end);
        const box = ed.getDomNode()?.getBoundingClientRect();
        const pa = ed.getScrolledVisiblePosition(a);
        const pb = ed.getScrolledVisiblePosition(b);
        if (!box || !pa || !pb) return;
        hover.hover({
          name: run.name,
          kind: variableKind(latest.current.anchorFieldName, value, run.start),
          rect: { left: box.left + pa.left, right: box.left + (pb.top === pa.top ? pb.left : pa.left + 40), bottom: box.top + pa.top + pa.height },
        });
      });
    });
    ed.onMouseLeave(() => hover.hover(null));
    latest.current.onEditorMount?.(ed);
  };

  // A controlled value that changed from outside replaces the text. One
  // the editor itself reported is an echo, even when typing has gone on
  // since (keys faster than the page draws): it must not undo that typing.
  useEffect(() => {
    const ed = editorRef.current;
    const model = ed?.getModel();
    if (!ed || !model || text === undefined) return;
    const echo = echoes.current.indexOf(text);
    if (echo >= 0) {
      echoes.current.splice(0, echo + 1);
      return;
    }
    echoes.current = [];
    if (text === model.getValue()) return;
    ed.executeEdits('zevu-value', [{ range: model.getFullModelRange(), text }]);
  }, [text]);

  useEffect(() => {
    redecorate();
  }, [redecorate, current]);

  // External errors: error markers over their whole lines.
  useEffect(() => {
    const model = editorRef.current?.getModel();
    if (!model) return;
    const errors = props.externalErrors ?? [];
    monaco.editor.setModelMarkers(
      model,
      'schema-validation-owner',
      errors
        .filter((e) => e.lineNumber >= 1 && e.lineNumber <= model.getLineCount())
        .map((e) => ({
          severity: monaco.MarkerSeverity.Error,
          message: e.message,
          startLineNumber: e.lineNumber,
          startColumn: 1,
          endLineNumber: e.lineNumber,
          endColumn: model.getLineMaxColumn(e.lineNumber),
        })),
    );
  }, [props.externalErrors, current]);

  // JSON editors are checked with their placeholders substituted.
  useEffect(() => {
    const model = editorRef.current?.getModel();
    if (!mounted || !model || lang !== 'json' || props.readOnly) return;
    return attachPlaceholderJson(model);
  }, [mounted, lang, props.readOnly]);

  const onResizeStart = (e: React.PointerEvent) => {
    e.preventDefault();
    const y0 = e.clientY;
    const h0 = typeof height === 'number' ? height : (editorRef.current?.getDomNode()?.clientHeight ?? 160);
    const move = (ev: PointerEvent) => setDragged(h0 + ev.clientY - y0);
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const showBeautify = props.showBeautifyButton ?? true;
  const options: EditorOptions = {
    ...EDITOR_DEFAULTS,
    readOnly: !!props.readOnly,
    readOnlyMessage: { value: te('readOnly') },
    ariaLabel: props.ariaLabel,
    ...props.options,
  };

  return (
    <div className={`zevu-code-editor ${props.className ?? ''}`} data-language={language}>
      {(showBeautify || props.snippetsConfig) && !props.readOnly && (
        <Space size={4} className="zevu-code-editor-tools">
          {props.snippetsConfig && (
            <Tooltip title="Ctrl+Shift+Space">
              <Button size="small" icon={<SnippetsOutlined />} onClick={() => setSnippetsOpen(true)}>
                {props.snippetsConfig.buttonText ?? te('snippets')}
              </Button>
            </Tooltip>
          )}
          {showBeautify && (
            <Tooltip title="Shift+Alt+F">
              <Button size="small" icon={<FormatPainterOutlined />} onClick={() => void format()}>
                {te('format')}
              </Button>
            </Tooltip>
          )}
        </Space>
      )}
      <Editor
        height={height}
        language={lang}
        theme={monacoTheme(theme)}
        defaultValue={initial}
        options={options}
        onMount={onMount}
        loading={<div className="zevu-code-editor-loading">{te('loading')}</div>}
        onChange={(v) => {
          const next = v ?? '';
          echoes.current.push(next);
          if (echoes.current.length > 64) echoes.current.shift();
          setCurrent(next);
          latest.current.onChange?.(next);
        }}
      />
      {props.resizable && (
        <div className="zevu-code-editor-resize" role="separator" aria-orientation="horizontal" aria-label={te('resize')} onPointerDown={onResizeStart} />
      )}
      {props.snippetsConfig && (
        <SnippetsPicker config={props.snippetsConfig} open={snippetsOpen} onPick={insertSnippet} onClose={() => setSnippetsOpen(false)} />
      )}
      {hover.shown && props.paramTooltipProps && (
        <ParamTooltip hovered={hover.shown} props={props.paramTooltipProps} onEnter={hover.tipEnter} onLeave={hover.tipLeave} onClose={hover.close} />
      )}
    </div>
  );
}
