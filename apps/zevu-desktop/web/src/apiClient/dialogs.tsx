// The API client's dialogs: names (add and edit collection, rename folder,
// request and response), the delete questions, the import, the close
// question of a tab and "Добавление в коллекцию". One is open at a time; it
// takes the focus and gives it back to what opened it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { getAllUsers } from '../api/gen/operations';
import type { Model } from '../api/models';
import { Button, Checkbox, Drawer, Form, Input, Modal, Select, Upload, type UploadFile } from 'antd';
import { useEffect, useState } from 'react';
import { errorMessage, showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { dialogStore, FileDrop, NameModal, UsersSelect, useSubmit } from '../shared/dialogs';
import { FieldRow } from '../shared/form';
import { EXPORT_TYPES, exportTypeOf, useCollections, useTreeCalls, withBackendText, type ExportType } from './api';
import { httpFormOf, protocolOf, type HttpForm, type Protocol } from './model';
import { defaultRequestOf } from './panels';
import { page, tabMemory, tabs } from './state';
import { apiClientTexts } from './texts';
import { apiClientKeys } from './keys';
import { collectionKey } from './tree';
import { closeTab, closeTabsOf, selectActive } from './workspace';

type Where = { collectionId: number; parentId: number | null };

export type DialogSpec =
  | { kind: 'addCollection' }
  | { kind: 'editCollection'; id: number; name: string; description: string }
  | ({ kind: 'renameFolder'; id: number; name: string } & Where)
  | ({ kind: 'renameRequest'; id: number; name: string; protocol: Protocol } & Where)
  | { kind: 'renameResponse'; id: number; name: string; protocol: Protocol; requestId: number }
  | { kind: 'deleteCollection'; id: number; name: string; empty: boolean }
  | ({ kind: 'deleteFolder'; id: number; name: string } & Where)
  | ({ kind: 'deleteRequest'; id: number; name: string } & Where)
  | { kind: 'deleteResponse'; id: number; name: string; requestId: number }
  | { kind: 'import' }
  | { kind: 'share'; id: number; name: string; mode: 'copy' | 'edit' | 'manage'; authorId: number | null; users: Model<'ShortUserDto'>[] }
  | { kind: 'closeTab'; tabId: string; draft: boolean }
  | {
      kind: 'addToCollection';
      tabId: string;
      onAdded?: (form: HttpForm, stored: unknown) => void;
      /** the draft's record, for a panel whose form is not kept in the HTTP tab memory */
      record?: () => Model<'RequestDto'>;
    };

const store = dialogStore<DialogSpec>(() => document.querySelector<HTMLElement>('.zevu-tree [role="treeitem"]'));
export const dialogs = store.dialogs;

export function DialogHost() {
  const s = store.useOpenDialog()?.spec;
  if (!s) return null;
  switch (s.kind) {
    case 'addCollection':
    case 'editCollection':
    case 'renameFolder':
    case 'renameRequest':
    case 'renameResponse':
      return <NameDialog spec={s} />;
    case 'deleteCollection':
    case 'deleteFolder':
    case 'deleteRequest':
    case 'deleteResponse':
      return <DeleteDialog spec={s} />;
    case 'import':
      return <ImportDialog />;
    case 'share':
      return <ShareDrawer spec={s} />;
    case 'closeTab':
      return <CloseTabDialog spec={s} />;
    case 'addToCollection':
      return <AddToCollectionDialog spec={s} />;
  }
}

// ---- names -------------------------------------------------------------------------

const MAX_NAME = 32;

function NameDialog({ spec }: { spec: Extract<DialogSpec, { kind: 'addCollection' | 'editCollection' | 'renameFolder' | 'renameRequest' | 'renameResponse' }> }) {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const fail = useFailure();
  const [name, setName] = useState(spec.kind === 'addCollection' ? '' : spec.name);
  const { busy, run } = useSubmit(fail);
  const problem = !name.trim() ? t('dialog.required') : name.trim().length > MAX_NAME ? t('dialog.maxLength') : null;
  const title = {
    addCollection: t('dialog.collectionTitle'),
    editCollection: t('dialog.editCollectionTitle'),
    renameFolder: t('dialog.folderTitle'),
    renameRequest: t('dialog.requestTitle'),
    renameResponse: t('dialog.responseTitle'),
  }[spec.kind];
  const submit = () =>
    run(async () => {
      if (spec.kind === 'addCollection') await calls.createCollection(name);
      else if (spec.kind === 'editCollection') await calls.updateCollection({ id: spec.id, name });
      else if (spec.kind === 'renameFolder') await calls.renameFolder(spec.collectionId, spec.id, name, spec.parentId);
      else if (spec.kind === 'renameRequest') {
        await calls.renameRequest({ id: spec.id, name, protocol: spec.protocol, collectionId: spec.collectionId, parentId: spec.parentId });
        for (const tab of tabs.get().tabs) if (tab.kind === 'request' && tab.requestId === spec.id) tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      } else {
        await calls.renameResponse({ id: spec.id, name, protocol: spec.protocol, requestId: spec.requestId });
        for (const tab of tabs.get().tabs) if (tab.kind === 'response' && tab.entityId === spec.id) tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      }
      dialogs.close();
    });
  return (
    <NameModal
      id="api-dialog-name"
      title={title}
      className="zevu-api-dialog"
      label={spec.kind === 'renameResponse' ? t('dialog.responseTitle') : t('dialog.name')}
      okText={spec.kind === 'addCollection' ? t('dialog.add') : t('dialog.save')}
      cancelText={t('dialog.cancel')}
      value={name}
      onChange={setName}
      problem={problem}
      disabled={!!problem}
      busy={busy}
      onSubmit={() => void submit()}
      onCancel={() => dialogs.close()}
    />
  );
}

// ---- delete questions --------------------------------------------------------------

function DeleteDialog({ spec }: { spec: Extract<DialogSpec, { kind: 'deleteCollection' | 'deleteFolder' | 'deleteRequest' | 'deleteResponse' }> }) {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const fail = useFailure();
  const [force, setForce] = useState(true);
  const { busy, run } = useSubmit(fail);
  const text = { deleteCollection: t('dialog.deleteCollection'), deleteFolder: t('dialog.deleteFolder'), deleteRequest: t('dialog.deleteRequest'), deleteResponse: t('dialog.deleteResponse') }[spec.kind];
  // A collection holding items, and any folder, may go only with the box checked.
  const holdsItems = spec.kind === 'deleteFolder' || (spec.kind === 'deleteCollection' && !spec.empty);
  const box = spec.kind === 'deleteCollection' ? t('dialog.forceCollection') : spec.kind === 'deleteFolder' ? t('dialog.forceFolder') : null;
  const submit = () =>
    run(async () => {
      const sel = page.get().selection;
      if (spec.kind === 'deleteCollection') {
        await calls.deleteCollection(spec.id, holdsItems);
        closeTabsOf('collection', spec.id);
      } else if (spec.kind === 'deleteFolder') {
        await calls.deleteFolder(spec.collectionId, spec.id, spec.parentId);
        closeTabsOf('folder', spec.id);
      } else if (spec.kind === 'deleteRequest') {
        await calls.deleteRequest(spec.id, spec.collectionId, spec.parentId);
        if (sel?.type === 'REQUEST' && sel.id === spec.id) page.select(null);
        closeTabsOf('request', spec.id);
      } else {
        await calls.deleteResponse(spec.id, spec.requestId);
        if (sel?.type === 'RESPONSE' && sel.id === spec.id) page.select(null);
        closeTabsOf('response', spec.id);
      }
      dialogs.close();
    });
  return (
    <Modal
      open
      title={t('dialog.confirmTitle')}
      className="zevu-api-dialog zevu-api-delete"
      onCancel={() => dialogs.close()}
      okText={t('dialog.delete')}
      cancelText={t('dialog.cancel')}
      okButtonProps={{ danger: true, disabled: holdsItems && !force, loading: busy }}
      onOk={() => void submit()}
    >
      <p>
        {text}
        <b>{spec.name}</b>?
      </p>
      {box && holdsItems && (
        <Checkbox checked={force} onChange={(e) => setForce(e.target.checked)}>
          {box}
        </Checkbox>
      )}
    </Modal>
  );
}

// ---- import -------------------------------------------------------------------------

const ACCEPT: Record<ExportType, string[]> = { POSTMAN: ['.json'], OPENAPI: ['.json', '.yaml', '.yml'], ZEVU: ['.json', '.yaml', '.yml'] };

function ImportDialog() {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const [type, setType] = useState<ExportType>('POSTMAN');
  const [file, setFile] = useState<File | null>(null);
  const [name, setName] = useState('');
  const { busy, run } = useSubmit((e) => showToast({ kind: 'error', description: errorMessage(e) }));
  const [refused, setRefused] = useState<string | null>(null);
  const ok = !!file && name.trim() !== '';
  const submit = async () => {
    if (!file || !ok) return;
    await run(async () => {
      await calls.importCollection(file, name, type);
      dialogs.close();
    });
  };
  const list: UploadFile[] = file ? [{ uid: 'source', name: file.name, status: 'done' }] : [];
  return (
    <Modal
      open
      title={t('import.title')}
      className="zevu-api-dialog zevu-api-import"
      onCancel={() => dialogs.close()}
      okText={t('import.confirm')}
      cancelText={t('dialog.cancel')}
      okButtonProps={{ disabled: !ok, loading: busy }}
      onOk={() => void submit()}
    >
      <Form layout="vertical">
        <FieldRow id="api-import-type" label={t('import.type')}>
          <Select
            id="api-import-type"
            value={type}
            popupClassName="zevu-select-import-type"
            options={EXPORT_TYPES.map((x) => ({ value: x, label: x }))}
            onChange={(v: string) => {
              // Another type clears the chosen file and the form.
              setType(exportTypeOf(v));
              setFile(null);
              setName('');
              setRefused(null);
            }}
          />
        </FieldRow>
        <FieldRow id="api-import-file" label={t('import.file')} help={refused ?? undefined}>
          <FileDrop
            id="api-import-file"
            accept={ACCEPT[type].join(',')}
            fileList={list}
            text={t('import.choose')}
            iconHidden
            onRemove={() => setFile(null)}
            beforeUpload={(f) => {
              const lower = f.name.toLowerCase();
              if (!ACCEPT[type].some((ext) => lower.endsWith(ext))) {
                setRefused(t('import.wrongKind'));
                return Upload.LIST_IGNORE;
              }
              setRefused(null);
              setFile(f);
              setName(f.name.includes('.') ? f.name.slice(0, f.name.lastIndexOf('.')) : f.name);
              return false;
            }}
          />
        </FieldRow>
        <FieldRow id="api-import-name" label={t('import.name')} required>
          <Input id="api-import-name" value={name} onChange={(e) => setName(e.target.value)} />
        </FieldRow>
      </Form>
    </Modal>
  );
}

// ---- sharing -----------------------------------------------------------------------------

function ShareDrawer({ spec }: { spec: Extract<DialogSpec, { kind: 'share' }> }) {
  const t = useTexts(apiClientTexts);
  const calls = useTreeCalls();
  const fail = useFailure();
  const users = useQuery({ queryKey: apiClientKeys.users(), queryFn: () => withBackendText(getAllUsers({})) });
  const [chosen, setChosen] = useState<number[]>(spec.users.map((u) => u.id ?? 0));
  const { busy, run } = useSubmit(fail);
  const title = { manage: t('share.manage'), edit: t('share.edit'), copy: t('share.copy') }[spec.mode];
  // The chosen ones first; never the author.
  const options = (users.data ?? [])
    .filter((u) => u.id !== spec.authorId)
    .sort((a, b) => Number(chosen.includes(b.id ?? 0)) - Number(chosen.includes(a.id ?? 0)))
    .map((u) => ({ value: u.id ?? 0, label: u.login ?? '' }));
  const submit = () =>
    run(async () => {
      const picked = (users.data ?? []).filter((u) => chosen.includes(u.id ?? 0)).map((u) => ({ id: u.id, login: u.login }));
      await calls.share(spec.id, picked, spec.mode === 'copy');
      dialogs.close();
    });
  return (
    <Drawer
      open
      title={`${title} ${spec.name}`}
      width={480}
      rootClassName="zevu-api-share"
      onClose={() => dialogs.close()}
      footer={
        <Button type="primary" loading={busy} onClick={() => void submit()}>
          {spec.mode === 'manage' ? t('share.update') : t('share.add')}
        </Button>
      }
    >
      <Form layout="vertical">
        <FieldRow id="api-share-users" label={t('share.users')}>
          <UsersSelect id="api-share-users" loading={users.isPending} value={chosen} options={options} onChange={setChosen} />
        </FieldRow>
      </Form>
    </Drawer>
  );
}

// ---- closing a tab --------------------------------------------------------------------

function CloseTabDialog({ spec }: { spec: Extract<DialogSpec, { kind: 'closeTab' }> }) {
  const t = useTexts(apiClientTexts);
  return (
    <Modal
      open
      title={t('dialog.confirmTitle')}
      className="zevu-api-dialog zevu-api-close"
      width={500}
      closable={false}
      maskClosable={false}
      onCancel={() => dialogs.close()}
      okText={t('dialog.confirm')}
      cancelText={t('dialog.cancel')}
      onOk={() => {
        dialogs.close();
        closeTab(spec.tabId);
      }}
    >
      <p>{t('tabs.closeQuestion')}</p>
      {spec.draft && (
        <p>
          {t('tabs.draftBefore')}
          <Button type="link" className="zevu-inline-link" onClick={() => dialogs.open({ kind: 'addToCollection', tabId: spec.tabId }, dialogs.opener())}>
            {t('tabs.draftLink')}
          </Button>
          {t('tabs.draftAfter')}
        </p>
      )}
    </Modal>
  );
}

// ---- "Добавление в коллекцию" -------------------------------------------------------------

function AddToCollectionDialog({ spec }: { spec: Extract<DialogSpec, { kind: 'addToCollection' }> }) {
  const t = useTexts(apiClientTexts);
  const qc = useQueryClient();
  const calls = useTreeCalls();
  const fail = useFailure();
  const collections = useCollections(null);
  const tab = tabs.get().tabs.find((x) => x.id === spec.tabId);
  const [name, setName] = useState(tab?.title ?? '');
  const [collection, setCollection] = useState<number | undefined>(undefined);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (!tab) dialogs.close();
  }, [tab]);
  if (!tab) return null;
  const protocol = protocolOf(tab.protocol);
  const ok = name.trim() !== '' && name.trim().length <= MAX_NAME && collection !== undefined;
  const submit = () => {
    if (!ok || collection === undefined) return;
    return run(async () => {
      const draft = spec.record ? spec.record() : tabMemory.get(tab.id).form;
      const base = defaultRequestOf(protocol);
      const { id: _draftId, ...form } = { ...base, ...(draft ?? {}) };
      const stored = await calls.addRequest(collection, null, { ...form, name: name.trim(), protocol, type: 'REQUEST' });
      const record = httpFormOf(stored);
      if (record.id === undefined) throw new Error('the backend gave the new request no id');
      // The draft's tab becomes the stored request's.
      tabs.dispatch({ type: 'update', id: tab.id, patch: { requestId: record.id, isDraft: false, isDirty: false, isPreview: false, title: record.name ?? name.trim(), parentCollectionId: collection, parentFolderId: null } });
      tabMemory.setForm(tab.id, undefined);
      tabMemory.setLoaded(tab.id, record);
      page.toggle(collectionKey(collection), true);
      void readAnew(qc, apiClientKeys.all());
      selectActive();
      spec.onAdded?.(record, stored);
      dialogs.close();
    });
  };
  return (
    <Modal
      open
      title={t('addToCollection.title')}
      width={480}
      className="zevu-api-dialog zevu-api-add"
      onCancel={() => dialogs.close()}
      okText={t('addToCollection.add')}
      cancelText={t('dialog.cancel')}
      okButtonProps={{ disabled: !ok, loading: busy }}
      onOk={() => void submit()}
    >
      <Form layout="vertical">
        <FieldRow id="api-add-name" label={t('addToCollection.name')} required help={name.trim() ? (name.trim().length > MAX_NAME ? t('dialog.maxLength') : undefined) : t('dialog.required')}>
          <Input id="api-add-name" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </FieldRow>
        <FieldRow id="api-add-collection" label={t('addToCollection.collection')} required>
          <Select
            id="api-add-collection"
            placeholder={t('addToCollection.placeholder')}
            value={collection}
            popupClassName="zevu-select-add-collection"
            loading={collections.isPending}
            options={(collections.data ?? []).map((c) => ({ value: c.id, label: c.name }))}
            onChange={(v: number) => setCollection(v)}
          />
        </FieldRow>
      </Form>
    </Modal>
  );
}

