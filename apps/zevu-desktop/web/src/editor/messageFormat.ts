// How a message's key, value or headers are shown in its detail view: as
// JSON, XML or plain text, always as text (the viewer draws no markup).
import { utf8Size } from './viewerModel';
import { formatByLanguage } from './format';

export type ViewFormat = 'JSON' | 'XML' | 'TEXT';
export const VIEW_FORMATS: readonly ViewFormat[] = ['JSON', 'XML', 'TEXT'];

/** Values larger than this (as UTF-8) are not drawn, only offered for copying. */
export const DRAW_LIMIT = 1024 * 1024;

export const tooLargeToDraw = (text: string) => text.length > DRAW_LIMIT && utf8Size(text) > DRAW_LIMIT;

/** The format a value is first shown in: JSON when it reads as JSON, XML when it starts with a tag, else text. */
export function guessFormat(text: string | null | undefined): ViewFormat {
  const t = (text ?? '').trim();
  if (t === '') return 'TEXT';
  if ((t.startsWith('{') && t.endsWith('}')) || (t.startsWith('[') && t.endsWith(']'))) {
    try {
      JSON.parse(t);
      return 'JSON';
    } catch {
      // not JSON after all
    }
  }
  return t.startsWith('<') && t.endsWith('>') ? 'XML' : 'TEXT';
}

export const editorLanguage = (f: ViewFormat) => (f === 'JSON' ? 'json' : f === 'XML' ? 'xml' : 'plaintext');

/** The text in a format: pretty-printed JSON or XML when it can be, else as it came. */
export async function formatted(text: string, f: ViewFormat): Promise<string> {
  if (f === 'TEXT') return text;
  const out = await formatByLanguage(editorLanguage(f), text);
  return out ?? text;
}
