// The API client's reads and writes of collections, folders, requests and
// saved responses: reads through the query cache, changes with their toast
// and the re-reads they call for.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import {
  addFavorite, addFolderDescription, addRequestRaw, copyRequest, createCollection, createFolder, deleteCollection, deleteFavorite, deleteFolder,
  deleteRequest, deleteResponse, duplicateFolder, exportCollection, getAllResponses, getCollectionsRaw, getFolderContentRaw, getRequestRaw,
  getResponseRaw, moveFolder, moveRequestById, renameFolder, saveResponse, sendCollection, shareCollection, updateCollection, updateRequest, updateResponse,
  type SaveResponseParams,
} from '../api/gen/operations';
import { errorToastFromAnswer } from '../api/errors';
import type { Model } from '../api/models';
import { isResponseError, ResponseError } from '../api/runtime';
import { importCollection } from '../api/upload';
import { displayTexts, showSuccess } from '../shared/toast';
import { textOf } from '../i18n';
import { downloadData } from '../shared/save';
import { savedResponseName } from './http/response';
import { httpTexts } from './http/texts';
import { apiClientKeys } from './keys';
import { treeItems, type Protocol, type TreeItem } from './model';
import { page } from './state';
import { apiClientTexts } from './texts';
import type { CollectionNode } from './tree';

const t = textOf(apiClientTexts);
const th = textOf(httpTexts);

export type CollectionType = Model<'CollectionType'>;
export const EXPORT_TYPES = ['POSTMAN', 'OPENAPI', 'ZEVU'] as const;
export type ExportType = (typeof EXPORT_TYPES)[number];
export const exportTypeOf = (v: string): ExportType => EXPORT_TYPES.find((x) => x === v) ?? 'ZEVU';

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * A failed read carries the backend's own words (its status, code and message, as the error
 * toast shows them), so a list, a row or a panel that shows the error shows them too.
 */
export async function withBackendText<T>(call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (e) {
    if (!isResponseError(e)) throw e;
    const s = await errorToastFromAnswer(e.response, displayTexts());
    throw new ResponseError(e.response, [s.title, s.description].filter(Boolean).join(': ') || e.message);
  }
}

/** Answers read as the backend sent them: request records carry the members of their protocol. */
async function json(raw: Promise<{ raw: Response }>): Promise<unknown> {
  const text = await (await withBackendText(raw)).raw.text();
  return text ? JSON.parse(text) : undefined;
}

export interface CollectionRecord extends CollectionNode {
  description: string;
  author?: Model<'ShortUserDto'>;
  users: Model<'ShortUserDto'>[];
  created?: string;
}

function collectionOf(v: unknown): CollectionRecord | null {
  if (!isObj(v) || typeof v.id !== 'number') return null;
  return {
    id: v.id,
    name: String(v.name ?? ''),
    description: typeof v.description === 'string' ? v.description : '',
    favorite: v.favorite === true,
    shared: v.shared === true,
    empty: v.empty === true,
    content: treeItems(Array.isArray(v.content) ? v.content : []),
    author: isObj(v.author) ? { id: Number(v.author.id), login: String(v.author.login ?? '') } : undefined,
    users: Array.isArray(v.users) ? v.users.filter(isObj).map((u) => ({ id: Number(u.id), login: String(u.login ?? '') })) : [],
    created: typeof v.created === 'string' ? v.created : undefined,
  };
}

export function useCollections(type: CollectionType | null) {
  return useQuery({
    queryKey: apiClientKeys.collectionList(type),
    queryFn: async () => {
      const v = await json(getCollectionsRaw(type ? { type } : {}));
      return Array.isArray(v) ? v.map(collectionOf).filter((c): c is CollectionRecord => c !== null) : [];
    },
    refetchOnMount: 'always',
  });
}

export const folderQuery = (collectionId: number, folderId: number, showInternal: boolean) => ({
  queryKey: apiClientKeys.folder(collectionId, folderId, showInternal),
  queryFn: async (): Promise<TreeItem[]> => {
    const v = await json(getFolderContentRaw({ collectionId, folderId, ...(showInternal ? { showInternal: true } : {}) }));
    return treeItems(Array.isArray(v) ? v : []);
  },
});

export interface SavedResponseItem {
  id: number;
  name: string;
  protocol: string;
}

export const responsesQuery = (requestId: number) => ({
  queryKey: apiClientKeys.responses(requestId),
  queryFn: async (): Promise<SavedResponseItem[]> => {
    // 204 and an empty body both mean none.
    const list = await withBackendText(getAllResponses({ requestId }));
    return (list ?? []).filter((r) => typeof r.id === 'number').map((r) => ({ id: r.id ?? 0, name: r.name ?? '', protocol: r.protocol }));
  },
});

/** A saved response's record as "Сохранить ответ" stores it. */
export type SavedResponseRecord = SaveResponseParams['savedRequestResponseDto'];

/**
 * "Сохранить ответ" of a stored request: its saved responses read afresh
 * (the new one is named after the request and how many it has), the record
 * `build` makes under that name saved with its toast, the list re-read and
 * the request's row opened in the tree. Failures reject.
 */
export function useSaveResponse() {
  const qc = useQueryClient();
  return async (request: { id: number; name?: string }, build: (name: string) => SavedResponseRecord) => {
    const list = await qc.fetchQuery({ ...responsesQuery(request.id), staleTime: 0 });
    await saveResponse({ requestId: request.id, savedRequestResponseDto: build(savedResponseName(request.name, list.length, th('response.responseFallback'))) });
    showSuccess(t('toast.responseSaved'));
    await readAnew(qc, apiClientKeys.responses(request.id));
    page.toggle(`r:${request.id}`, true);
  };
}

export function useRequestRecord(id: number | null) {
  return useQuery({
    queryKey: apiClientKeys.request(id ?? 0),
    queryFn: () => json(getRequestRaw({ id: id ?? 0 })),
    enabled: id !== null && id > 0,
    staleTime: 0,
    gcTime: 0,
  });
}

export function useSavedResponse(id: number | null) {
  return useQuery({
    queryKey: apiClientKeys.response(id ?? 0),
    queryFn: () => json(getResponseRaw({ responseId: id ?? 0 })),
    enabled: id !== null && id > 0,
    staleTime: 0,
    gcTime: 0,
  });
}

/** Re-reads after a change: the collection lists always, and the folders named. */
export function refreshTree(qc: QueryClient, folders: { collectionId: number; folderId: number | null }[] = []) {
  void readAnew(qc, { queryKey: apiClientKeys.collections(), exact: false, predicate: (q) => q.queryKey[2] === 'list' });
  for (const f of folders) if (f.folderId !== null) void readAnew(qc, [...apiClientKeys.folders(f.collectionId), f.folderId]);
}

const trim = (s: string) => s.trim();

/** The tree's changes; each shows its success toast and re-reads what it touched; failures reject. */
export function treeCalls(qc: QueryClient) {
  return {
    async createCollection(name: string) {
      const c = await createCollection({ collectionDto: { name: trim(name) } });
      showSuccess(t('toast.collectionCreated'));
      refreshTree(qc);
      return c;
    },
    async updateCollection(c: { id: number; name: string; description?: string }) {
      await updateCollection({ collectionDto: { id: c.id, name: trim(c.name), ...(c.description !== undefined ? { description: trim(c.description) } : {}) } });
      showSuccess(t('toast.collectionUpdated'));
      refreshTree(qc);
    },
    async deleteCollection(id: number, force: boolean) {
      await deleteCollection(force ? { id, forceDelete: true } : { id });
      showSuccess(t('toast.collectionDeleted'));
      refreshTree(qc);
    },
    async favorite(c: { id: number; name: string }, on: boolean) {
      const params = { resourceName: c.name, resourcePath: String(c.id), type: 'COLLECTION' as const };
      if (on) await addFavorite(params);
      else await deleteFavorite(params);
      showSuccess(on ? t('toast.favoriteAdded') : t('toast.favoriteRemoved'));
      refreshTree(qc);
    },
    /** Edit access for the users (the list replaces the earlier one), or a copy for each. */
    async share(id: number, users: Model<'ShortUserDto'>[], copy: boolean) {
      if (copy) await sendCollection({ id, shareWithUsersDto: { userDtos: users } });
      else await shareCollection({ id, shareWithUsersDto: { userDtos: users } });
      showSuccess(copy ? t('toast.collectionSent') : t('toast.collectionShared'));
      refreshTree(qc);
    },
    async exportCollection(c: { id: number; name: string }, type: ExportType) {
      const format = type === 'OPENAPI' ? 'YAML' : 'JSON';
      const blob = await exportCollection({ id: c.id, type, format });
      const saved = await downloadData(await blob.text(), c.name, { format: format === 'YAML' ? 'yaml' : 'json' });
      if (saved) showSuccess(t('toast.exported'));
    },
    async importCollection(file: File, name: string, type: ExportType) {
      await importCollection({ source: file, collectionName: trim(name), type });
      showSuccess(t('toast.imported'));
      refreshTree(qc);
    },
    async createFolder(collectionId: number, parentId: number | null) {
      const f = await createFolder(parentId !== null ? { collectionId, parentId } : { collectionId });
      showSuccess(t('toast.folderCreated'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
      return f;
    },
    async renameFolder(collectionId: number, folderId: number, name: string, parentId: number | null) {
      await renameFolder({ collectionId, folderId, targetName: trim(name) });
      showSuccess(t('toast.folderUpdated'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    async describeFolder(collectionId: number, folderId: number, description: string, parentId: number | null) {
      await addFolderDescription({ collectionId, folderId, description: trim(description) });
      showSuccess(t('toast.folderUpdated'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    async duplicateFolder(collectionId: number, folderId: number, parentId: number | null) {
      await duplicateFolder({ collectionId, sourceFolderId: folderId });
      showSuccess(t('toast.folderCopied'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    async deleteFolder(collectionId: number, folderId: number, parentId: number | null) {
      await deleteFolder({ collectionId, folderId, forceDelete: true });
      showSuccess(t('toast.folderDeleted'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    /** Adds a request and answers its stored record (with the new id). */
    async addRequest(collectionId: number, parentId: number | null, record: Model<'RequestDto'>): Promise<unknown> {
      const v = await json(addRequestRaw({ collectionId, ...(parentId !== null ? { parentId } : {}), requestDto: record }));
      showSuccess(t('toast.requestCreated'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
      return v;
    },
    async renameRequest(r: { id: number; name: string; protocol: Protocol; collectionId: number; parentId: number | null }) {
      await updateRequest({ requestDto: { id: r.id, type: 'REQUEST', name: trim(r.name), protocol: r.protocol } });
      showSuccess(t('toast.requestUpdated'));
      refreshTree(qc, [{ collectionId: r.collectionId, folderId: r.parentId }]);
      void readAnew(qc, apiClientKeys.request(r.id));
    },
    async copyRequest(id: number, collectionId: number, parentId: number | null) {
      await copyRequest({ requestId: id });
      showSuccess(t('toast.requestCopied'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    async deleteRequest(id: number, collectionId: number, parentId: number | null) {
      await deleteRequest({ id });
      showSuccess(t('toast.requestDeleted'));
      refreshTree(qc, [{ collectionId, folderId: parentId }]);
    },
    async moveFolder(folderId: number, to: { collectionId: number; folderId: number | null }) {
      await moveFolder({ collectionId: to.collectionId, folderId, ...(to.folderId !== null ? { targetParentId: to.folderId } : {}) });
      showSuccess(t('toast.folderMoved'));
    },
    async moveRequest(id: number, to: { collectionId: number; folderId: number | null }) {
      await moveRequestById({ id, collectionId: to.collectionId, ...(to.folderId !== null ? { targetParentId: to.folderId } : {}) });
      showSuccess(t('toast.requestMoved'));
    },
    async renameResponse(r: { id: number; name: string; protocol: Protocol; requestId: number }) {
      await updateResponse({ responseId: r.id, savedRequestResponseDto: { id: r.id, type: 'RESPONSE', name: trim(r.name), protocol: r.protocol } });
      showSuccess(t('toast.responseRenamed'));
      void readAnew(qc, apiClientKeys.responses(r.requestId));
    },
    async deleteResponse(id: number, requestId: number) {
      await deleteResponse({ responseId: id });
      showSuccess(t('toast.responseDeleted'));
      void readAnew(qc, apiClientKeys.responses(requestId));
    },
  };
}

export function useTreeCalls() {
  const qc = useQueryClient();
  return treeCalls(qc);
}

