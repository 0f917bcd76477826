// Pieces one page area lends others without their importing its files: the
// contract of each piece (its name and properties) lives here, the area that
// has it names its module in its manifest (`pieces`), and a page draws it
// with `<AreaPiece name=… props=… />` (AreaPiece.tsx). A piece no listed
// area offers draws the caller's fallback.
import type { ComponentType } from 'react';
import type { Model } from '../api/models';

/** The HTTP request editor (method, address, request tabs, parameters) over one stored request, without sending or saving. */
export interface HttpRequestEditorProps {
  /** the request to edit; a new value (another id) starts the editor over */
  value: Model<'HttpRequestDto'>;
  /** every change, as the whole request (its parameters included) */
  onChange: (request: Model<'HttpRequestDto'>) => void;
  readOnly?: boolean;
}

export interface AreaPieces {
  httpRequestEditor: HttpRequestEditorProps;
}

export type PieceName = keyof AreaPieces;

export type PieceLoaders = { readonly [P in PieceName]?: () => Promise<{ default: ComponentType<AreaPieces[P]> }> };
