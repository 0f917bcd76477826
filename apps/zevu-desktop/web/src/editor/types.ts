// The properties the screens give the code editor and the single-line input.
import type { editor } from 'monaco-editor';
import type { ReactNode } from 'react';
import type { HeightProps, SchemaType } from './layout';

/** The editor engine's own options (a type only: the engine loads with the editor). */
export type EditorOptions = editor.IStandaloneEditorConstructionOptions;

export interface CursorReport {
  fieldName?: string;
  /** both from 0 */
  anchor: { row: number; column: number };
}

/** The tooltip over a placeholder; the screen's parameters say what it shows (`paramTooltip` of params/). */
export interface ParamTooltipProps {
  /** what the tooltip says of the parameter of a name */
  describe: (name: string) => ReactNode;
  /** opens the parameter drawer ("Переменные запроса") */
  onOpenParamsDrawer?: () => void;
}

export interface Snippet {
  id: string;
  label: string;
  code: string;
}

export interface SnippetsConfig {
  groups: { label: string; snippets: Snippet[] }[];
  /** texts of the button, the search field and the empty answer; the area's own by default */
  buttonText?: string;
  placeholder?: string;
  notFoundText?: string;
}

export interface ExternalError {
  lineNumber: number;
  message: string;
}

export interface CodeEditorProps extends HeightProps {
  value?: unknown;
  defaultValue?: unknown;
  onChange?: (text: string) => void;
  onBlur?: () => void;
  language?: string;
  schemaType?: SchemaType | string | null;
  readOnly?: boolean;
  showBeautifyButton?: boolean;
  sqlDialect?: string;
  externalErrors?: readonly ExternalError[];
  snippetsConfig?: SnippetsConfig;
  anchorFieldName?: string;
  setCursorParams?: (c: CursorReport) => void;
  paramTooltipProps?: ParamTooltipProps;
  /** 'LIGHT' or 'DARK'; by default the page's (its data-theme) */
  theme?: 'LIGHT' | 'DARK';
  /** further options given to the editor engine as they are */
  options?: EditorOptions;
  /** an accessible name for the text area */
  ariaLabel?: string;
  className?: string;
  /** the engine's editor, once mounted (tests and screens that need more) */
  onEditorMount?: (editor: unknown) => void;
}
