// The information panel of a selected collection or folder: id, name,
// author and creation time of a collection, and its description, saved on
// leaving the field when it changed.
import { useQuery } from '@tanstack/react-query';
import { Descriptions, Input, Skeleton, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { formatDateTime } from '../api/convert';
import { useRoles } from '../shared/auth';
import { isFlagOn } from '../shared/flags';
import { useFailure } from '../shared/useFailure';
import { LoadFailed } from '../shared/LoadFailed';
import { useTexts } from '../i18n';
import { folderQuery, useCollections, useTreeCalls } from './api';
import type { Selection } from './state';
import { apiClientTexts } from './texts';

const MAX_DESCRIPTION = 255;

/** A folder's own record: its parent's content holds it (a collection's for a top-level folder). */
function useFolderRecord(sel: Selection, enabled: boolean) {
  const collections = useCollections(null);
  const parent = useQuery({ ...folderQuery(sel.collectionId ?? 0, sel.parentFolderId ?? 0, false), enabled: enabled && sel.parentFolderId !== null });
  const list = sel.parentFolderId === null ? collections.data?.find((c) => c.id === sel.collectionId)?.content : parent.data;
  const hit = list?.find((i) => i.kind === 'FOLDER' && i.id === sel.id);
  const q = sel.parentFolderId === null ? collections : parent;
  return { isPending: q.isPending, error: q.error, data: hit ? { name: hit.name, description: hit.description ?? '' } : null, refetch: q.refetch };
}

function Description({ stored, onSave }: { stored: string; onSave: (text: string) => Promise<void> }) {
  const t = useTexts(apiClientTexts);
  const { can } = useRoles();
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  return (
    <Input.TextArea
      id="api-info-description"
      rows={6}
      maxLength={MAX_DESCRIPTION}
      placeholder={t('info.descriptionPlaceholder')}
      value={text}
      readOnly={!can('canUpdateRestCollection')}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        if (text.trim() !== stored.trim()) void onSave(text).catch(() => setText(stored));
      }}
    />
  );
}

export function InfoPanel({ selection }: { selection: Selection }) {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const fail = useFailure();
  const collections = useCollections(null);
  const folder = useFolderRecord(selection, selection.type === 'FOLDER');
  if (selection.type === 'COLLECTION') {
    if (collections.isPending) return <Skeleton active />;
    const c = collections.data?.find((x) => x.id === selection.id);
    const others = c ? c.users.filter((u) => u.id !== c.author?.id) : [];
    if (!c) return collections.isError ? <LoadFailed error={collections.error} onRetry={() => void collections.refetch()} /> : <Typography.Text type="danger" role="alert">{t('loadFailed')}</Typography.Text>;
    return (
      <section className="zevu-info-panel" aria-labelledby="api-info-title">
        <h3 id="api-info-title">{t('info.collection')}</h3>
        <Descriptions column={1} size="small" bordered items={[
          { key: 'id', label: t('info.id'), children: c.id },
          { key: 'name', label: t('info.name'), children: c.name },
          { key: 'author', label: t('info.author'), children: c.author?.login ?? '' },
          { key: 'created', label: t('info.created'), children: formatDateTime(c.created) },
          ...(isFlagOn('rest.shareCollections') && others.length ? [{ key: 'access', label: t('info.access'), children: others.map((u) => u.login).join(', ') }] : []),
        ]} />
        <label htmlFor="api-info-description" className="zevu-info-label">{t('info.description')}</label>
        <Description stored={c.description} onSave={(d) => calls.updateCollection({ id: c.id, name: c.name, description: d }).catch((e) => { fail(e); throw e; })} />
      </section>
    );
  }
  if (folder.isPending) return <Skeleton active />;
  if (!folder.data) return folder.error ? <LoadFailed error={folder.error} onRetry={() => void folder.refetch()} /> : <Typography.Text type="danger" role="alert">{t('loadFailed')}</Typography.Text>;
  const f = folder.data;
  return (
    <section className="zevu-info-panel" aria-labelledby="api-info-title">
      <h3 id="api-info-title">{t('info.folder')}</h3>
      <Descriptions column={1} size="small" bordered items={[
        { key: 'id', label: t('info.id'), children: selection.id },
        { key: 'name', label: t('info.name'), children: f.name },
      ]} />
      <label htmlFor="api-info-description" className="zevu-info-label">{t('info.description')}</label>
      <Description
        stored={f.description}
        onSave={(d) =>
          calls.describeFolder(selection.collectionId ?? 0, selection.id, d, selection.parentFolderId).then(() => void folder.refetch()).catch((e) => { fail(e); throw e; })
        }
      />
    </section>
  );
}

