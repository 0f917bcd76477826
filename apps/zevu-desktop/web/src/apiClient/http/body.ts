// The request body: the five kinds, the cache per kind while a form is open,
// a file's content type, files read as Base64, and the raw text converted
// between JSON and XML.
import { XMLBuilder, XMLParser, XMLValidator } from 'fast-xml-parser';
import { isLosslessNumber, parse, stringify } from 'lossless-json';
import type { Model } from '../../api/models';
import type { Body } from '../model';

export type { Body };
export const BODY_TYPES = ['NONE', 'FORM_DATA', 'RAW', 'FORM_URLENCODED', 'FILE'] as const;
export type BodyType = (typeof BODY_TYPES)[number];

export const BODY_LABEL: Record<BodyType, string> = {
  NONE: 'none',
  FORM_DATA: 'form-data',
  RAW: 'raw',
  FORM_URLENCODED: 'x-www-form-urlencoded',
  FILE: 'binary',
};

/** An empty body of a kind. */
export function emptyBody(type: BodyType): Body {
  switch (type) {
    case 'RAW':
      return { type, content: '' };
    case 'FORM_DATA':
      return { type, data: [] };
    case 'FORM_URLENCODED':
      return { type, params: [] };
    case 'FILE':
      return { type };
    default:
      return { type: 'NONE' };
  }
}

/** Switching kinds: what the cache held for the kind, else an empty body of it; the left body goes into the cache. */
export function switchBody(current: Body, to: BodyType, cache: Partial<Record<string, Body>>): { body: Body; cache: Partial<Record<string, Body>> } {
  const next = { ...cache, [current.type]: current };
  return { body: next[to] ?? emptyBody(to), cache: next };
}

const EXT_TYPES: Record<string, string> = {
  txt: 'text/plain', text: 'text/plain', log: 'text/plain', yaml: 'application/x-yaml', yml: 'application/x-yaml', json: 'application/json',
  xml: 'application/xml', html: 'text/html', htm: 'text/html', css: 'text/css', csv: 'text/csv', js: 'application/javascript',
  mjs: 'application/javascript', ts: 'application/typescript', md: 'text/markdown', markdown: 'text/markdown', pdf: 'application/pdf',
  zip: 'application/zip', gz: 'application/gzip', tar: 'application/x-tar',
};

/** The file's own type, else its extension's, else application/octet-stream. */
export function fileContentType(name: string, reported?: string): string {
  if (reported) return reported;
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  return EXT_TYPES[ext] ?? 'application/octet-stream';
}

/** A chosen file as the body's record: name, type and its bytes in Base64. */
export async function readFileAsBase64(file: File): Promise<Model<'HttpFile'>> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { fileName: file.name, contentType: fileContentType(file.name, file.type), bytes: btoa(bin) };
}

// ---- JSON <-> XML --------------------------------------------------------------

const xmlOptions = { ignoreAttributes: false, attributeNamePrefix: '@_', format: true, indentBy: '  ', suppressEmptyNode: true };

/** JSON text as XML; a top level with several members is wrapped in <root>. Null on text that is no JSON. */
export function jsonToXml(text: string): string | null {
  let value: unknown;
  try {
    value = parse(text, undefined, (v) => v);
  } catch {
    return null;
  }
  const plain = JSON.parse(stringify(value, (_k, v) => (isLosslessNumber(v) ? v.toString() : v)) ?? 'null');
  const root = plain && typeof plain === 'object' && !Array.isArray(plain) && Object.keys(plain).length === 1 ? plain : { root: plain };
  return new XMLBuilder(xmlOptions).build(root).trim();
}

/** XML text as two-space JSON; null on text that is no XML. */
export function xmlToJson(text: string): string | null {
  if (!text.trim() || XMLValidator.validate(text) !== true) return null;
  const value = new XMLParser({ ignoreAttributes: false, attributeNamePrefix: '@_', parseTagValue: false }).parse(text);
  return JSON.stringify(value, null, 2);
}
