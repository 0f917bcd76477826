// The collections tree as the sidebar draws it: one flat list of visible
// rows (so a folder of thousands of requests stays a virtual list), and the
// drop rules of dragging a folder or request.
import type { TreeItem } from './model';

export interface CollectionNode {
  id: number;
  name: string;
  favorite: boolean;
  shared: boolean;
  empty: boolean;
  description?: string;
  content: TreeItem[];
}

export type Row =
  | { type: 'collection'; key: string; depth: 0; collection: CollectionNode; expanded: boolean }
  | { type: 'into'; key: string; depth: number; collectionId: number; folderId: number | null }
  | { type: 'folder'; key: string; depth: number; collectionId: number; parentFolderId: number | null; item: TreeItem; expanded: boolean }
  | { type: 'request'; key: string; depth: number; collectionId: number; parentFolderId: number | null; item: TreeItem; expanded: boolean }
  | { type: 'response'; key: string; depth: number; collectionId: number; requestId: number; id: number; name: string; protocol: string }
  | { type: 'empty'; key: string; depth: number; collectionId: number; folderId: number | null; entity: 'collection' | 'folder' }
  | { type: 'loading'; key: string; depth: number }
  | { type: 'error'; key: string; depth: number; message: string };

export interface TreeState {
  expanded: ReadonlySet<string>;
  /** a folder's content by "collectionId:folderId"; undefined while not read, an Error when the read failed */
  folders: (collectionId: number, folderId: number) => TreeItem[] | undefined | Error;
  /** a request's saved responses; undefined while not read */
  responses: (requestId: number) => { id: number; name: string; protocol: string }[] | undefined;
  showInternal: boolean;
}

export const collectionKey = (id: number) => `c:${id}`;
export const folderKey = (collectionId: number, id: number) => `f:${collectionId}:${id}`;
export const requestKey = (id: number) => `r:${id}`;

/** The rows in view order: collections, and under each expanded one its content, depth first. */
export function flattenTree(collections: readonly CollectionNode[], s: TreeState): Row[] {
  const out: Row[] = [];
  const items = (collectionId: number, folderId: number | null, list: readonly TreeItem[], depth: number) => {
    out.push({ type: 'into', key: `into:${collectionId}:${folderId ?? ''}`, depth, collectionId, folderId });
    const shown = list.filter((i) => s.showInternal || !i.internal);
    if (!shown.length) out.push({ type: 'empty', key: `empty:${collectionId}:${folderId ?? ''}`, depth, collectionId, folderId, entity: folderId === null ? 'collection' : 'folder' });
    for (const item of shown) {
      if (item.kind === 'FOLDER') {
        const key = folderKey(collectionId, item.id);
        const expanded = s.expanded.has(key);
        out.push({ type: 'folder', key, depth, collectionId, parentFolderId: folderId, item, expanded });
        if (!expanded) continue;
        const content = s.folders(collectionId, item.id);
        if (content === undefined) out.push({ type: 'loading', key: `loading:${key}`, depth: depth + 1 });
        else if (content instanceof Error) out.push({ type: 'error', key: `error:${key}`, depth: depth + 1, message: content.message });
        else items(collectionId, item.id, content, depth + 1);
      } else {
        const key = requestKey(item.id);
        const expanded = s.expanded.has(key);
        out.push({ type: 'request', key, depth, collectionId, parentFolderId: folderId, item, expanded });
        if (!expanded) continue;
        const saved = s.responses(item.id);
        if (saved === undefined) out.push({ type: 'loading', key: `loading:${key}`, depth: depth + 1 });
        else for (const r of saved) out.push({ type: 'response', key: `s:${r.id}`, depth: depth + 1, collectionId, requestId: item.id, ...r });
      }
    }
  };
  for (const c of collections) {
    const key = collectionKey(c.id);
    const expanded = s.expanded.has(key);
    out.push({ type: 'collection', key, depth: 0, collection: c, expanded });
    if (expanded) items(c.id, null, c.content, 1);
  }
  return out;
}

// ---- dropping ---------------------------------------------------------------------

export type TargetKind = 'folderInto' | 'collectionInto' | 'folderRow' | 'collectionRow' | 'requestRow';

export interface DropTarget {
  kind: TargetKind;
  /** the target's rectangle on the page */
  left: number;
  top: number;
  height: number;
  collectionId: number;
  /** the folder the target means (a folder row or zone; a request row's parent); null for a collection's top level */
  folderId: number | null;
}

const BOOST: Record<TargetKind, number> = { folderInto: 8, collectionInto: 7, folderRow: 4, collectionRow: 3, requestRow: 0.6 };

/**
 * The score of a target for the pointer: 1 / (|y − centre| + 1), boosted
 * while the pointer is no further than 56 px right of the target's left edge
 * (8 a folder's zone, 7 a collection's zone, 4 a folder row, 3 a collection
 * row); a request row always counts 0.6 of it.
 */
export function dropScore(t: DropTarget, x: number, y: number): number {
  const base = 1 / (Math.abs(y - (t.top + t.height / 2)) + 1);
  if (t.kind === 'requestRow') return base * BOOST.requestRow;
  return x - t.left <= 56 ? base * BOOST[t.kind] : base;
}

export function bestTarget(targets: readonly DropTarget[], x: number, y: number): DropTarget | null {
  let best: DropTarget | null = null;
  let score = -Infinity;
  for (const t of targets) {
    const s = dropScore(t, x, y);
    if (s > score) {
      score = s;
      best = t;
    }
  }
  return best;
}

export interface Dragged {
  kind: 'FOLDER' | 'REQUEST';
  id: number;
  collectionId: number;
  /** the folder it is in; null at a collection's top level */
  parentFolderId: number | null;
}

/**
 * Whether the item may go to the destination: not to where it is, and a
 * folder not into itself or one of its own folders (`ancestors(folderId)`
 * lists a folder's chain of parents, nearest first).
 */
export function canDrop(item: Dragged, dest: { collectionId: number; folderId: number | null }, ancestors: (folderId: number) => readonly number[]): boolean {
  if (dest.collectionId === item.collectionId && dest.folderId === item.parentFolderId) return false;
  if (item.kind === 'FOLDER' && dest.folderId !== null && dest.collectionId === item.collectionId) {
    if (dest.folderId === item.id || ancestors(dest.folderId).includes(item.id)) return false;
  }
  return true;
}
