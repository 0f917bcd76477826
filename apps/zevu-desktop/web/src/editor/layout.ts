// The editor's choices that depend only on its properties and its text.
import { looksLikeJson } from './jsonParams';

export type EditorLanguage = 'protobuf' | 'json' | 'sql' | 'xml' | 'html' | 'javascript' | 'plaintext' | 'graphql' | string;
export type SchemaType = 'JSON' | 'AVRO' | 'PROTOBUF';

/** The language when none is given: blank is plain text, "<" XML, JSON by schema or look, else protobuf. */
export function chooseLanguage(text: string, schemaType?: SchemaType | string | null): EditorLanguage {
  if (!text || text.trim() === '') return 'plaintext';
  if (text.trimStart().startsWith('<')) return 'xml';
  if (schemaType === 'JSON' || schemaType === 'AVRO' || looksLikeJson(text)) return 'json';
  return 'protobuf';
}

/** A non-text value is shown as two-space JSON. */
export function asText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value, null, 2) ?? '';
  } catch {
    return String(value);
  }
}

export interface HeightProps {
  resizable?: boolean;
  height?: number | string;
  isFixedHeight?: boolean;
  minLines?: number;
  maxLines?: number;
  minHeight?: number;
  maxHeight?: number;
}

export const LINE_HEIGHT = 19;
export const DEFAULT_HEIGHT = 160;

/**
 * The editor's height: a resizable editor starts at `height` (or the
 * default) within its bounds; a given height stands; a fixed-height editor
 * has 19 pixels a line (32 lines when empty) within its line bounds.
 */
export function editorHeight(p: HeightProps, text: string, dragged?: number): number | string {
  const minH = p.minHeight ?? 100;
  const maxH = p.maxHeight ?? 600;
  if (p.resizable) {
    const want = dragged ?? (typeof p.height === 'number' ? p.height : DEFAULT_HEIGHT);
    return Math.min(maxH, Math.max(minH, want));
  }
  if (p.height !== undefined) return p.height;
  if (p.isFixedHeight) {
    let lines = text === '' ? 32 : text.split('\n').length;
    if (p.minLines !== undefined) lines = Math.max(lines, p.minLines);
    if (p.maxLines !== undefined) lines = Math.min(lines, p.maxLines);
    return lines * LINE_HEIGHT;
  }
  return DEFAULT_HEIGHT;
}
