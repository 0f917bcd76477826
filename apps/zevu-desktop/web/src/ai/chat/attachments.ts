// What the chat takes as attachments: images, PDF and plain text of at most
// 20 MiB each, the type taken from the file or, when it has none, from its
// name's extension.
import type { Attachment } from '../providers';

export const MAX_ATTACHMENT_BYTES = 20 * 1024 * 1024;

export const ATTACHMENT_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp', 'application/pdf', 'text/plain'] as const;

const BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  pdf: 'application/pdf',
  txt: 'text/plain',
};

/** The type a file is taken as, or null when the chat does not take it. */
export function attachmentType(name: string, type: string): string | null {
  if (type) return (ATTACHMENT_TYPES as readonly string[]).includes(type) ? type : null;
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : (BY_EXTENSION[name.slice(dot + 1).toLowerCase()] ?? null);
}

export type AttachmentCheck = { ok: true; mimeType: string } | { ok: false; problem: 'unsupported' | 'tooLarge' };

export function checkAttachment(f: { name: string; type: string; size: number }): AttachmentCheck {
  const mimeType = attachmentType(f.name, f.type);
  if (!mimeType) return { ok: false, problem: 'unsupported' };
  if (f.size > MAX_ATTACHMENT_BYTES) return { ok: false, problem: 'tooLarge' };
  return { ok: true, mimeType };
}

function base64Of(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** A checked file as the chat keeps it: text files as text, the rest as base64. */
export async function readAttachment(file: File, mimeType: string, id: string): Promise<Attachment> {
  if (mimeType === 'text/plain') return { id, name: file.name, mimeType, textContent: await file.text() };
  return { id, name: file.name, mimeType, base64: base64Of(new Uint8Array(await file.arrayBuffer())) };
}
