// The "Шаблоны" tab of a topic, queue, stream or group: the templates of
// that queue beside the editor of the chosen one. See README.md.
import { DeleteOutlined, CopyOutlined, PlusOutlined, ShareAltOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Empty, Input, Space, Switch, Tooltip, type InputRef } from 'antd';
import { useCallback, useMemo, useRef, useState } from 'react';
import { Group, Panel, Separator, useDefaultLayout } from 'react-resizable-panels';
import { useSearchParams } from 'react-router';
import { confirmDialog } from '../shared/confirm';
import { isFlagOn } from '../shared/flags';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useUnsavedChangesGuard } from '../shared/unsaved';
import { useTexts } from '../i18n';
import { useChangeAddress } from '../shared/addressNow';
import { useSubmit } from '../shared/dialogs';
import { focusBack } from '../shared/focus';
import { startTemplateReads, useTemplateCalls, useTemplateHeaders, type TemplateHeader } from './api';
import { CopyDialog } from './CopyDialog';
import { NameDialog } from './NameDialog';
import { SendDrawer } from './SendDrawer';
import { ShareDialog } from './ShareDialog';
import { Failure, Loading, Nothing } from './states';
import { TemplateEditor } from './TemplateEditor';
import { filterHeaders, TemplateList } from './TemplateList';
import { templatesTexts } from './texts';
import './templates.css';
import { VARIANTS, type SendTarget } from './variants';

/** The list's width as a share of the page (kept under "templates-layout"): 350 pixels, at least 15% and at most 50%. */
export function defaultListShare(pageWidth: number): number {
  if (!(pageWidth > 0)) return 25;
  return Math.min(50, Math.max(15, (350 / pageWidth) * 100));
}

const LAYOUT_KEY = 'templates-layout';

/** The page's storage, holding the list's width under its one name. */
function layoutStorage() {
  try {
    const s = globalThis.localStorage;
    return { getItem: () => s.getItem(LAYOUT_KEY), setItem: (_k: string, v: string) => s.setItem(LAYOUT_KEY, v) };
  } catch {
    return undefined;
  }
}

export interface TemplatesTabProps {
  target: SendTarget;
}

export function TemplatesTab({ target }: TemplatesTabProps) {
  const t = useTexts(templatesTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const [showInternal, setShowInternal] = useState(false);
  const [search, setSearch] = useState('');
  const client = useQueryClient();
  // "templateId" in the address selects a template on entry; its reads start before the tab is drawn.
  const [selected, setSelected] = useState<number | null>(() => {
    const id = Number(params.get('templateId'));
    if (!Number.isInteger(id) || id <= 0) return null;
    startTemplateReads(client, target, id);
    return id;
  });
  const [dirty, setDirty] = useState(false);
  const [naming, setNaming] = useState(false);
  const [copying, setCopying] = useState<TemplateHeader | null>(null);
  const [sharing, setSharing] = useState<{ id: number; name?: string } | null>(null);
  const [using, setUsing] = useState<number | null>(null);
  const searchBox = useRef<InputRef | null>(null);
  // A dialog opened from a row's menu gives the focus back to that row's menu button (the menu is gone), else to the search box.
  const menuOpener = useRef<number | null>(null);
  const fromMenu = (id: number, open: () => void) => {
    menuOpener.current = id;
    open();
  };
  const backToRow = useCallback(() => {
    const id = menuOpener.current;
    menuOpener.current = null;
    const row = id === null ? null : document.querySelector<HTMLElement>(`.zevu-templates-tab li[data-template="${id}"] .zevu-template-actions`);
    return row ?? (searchBox.current?.input ?? null);
  }, []);
  const list = useTemplateHeaders(target, showInternal);
  const calls = useTemplateCalls();
  const fail = useFailure();
  const { busy: creating, run } = useSubmit(fail);
  const canShare = isFlagOn('broker.shareTemplate');
  const storage = layoutStorage();
  const layout = useDefaultLayout({ id: LAYOUT_KEY, storage });
  const share = useMemo(() => (typeof window === 'undefined' ? 25 : defaultListShare(window.innerWidth)), []);

  useUnsavedChangesGuard(t('editor.unsavedLeave'), dirty);

  const select = useCallback(
    (id: number | null) => {
      if (id === selected) return;
      const go = () => {
        // The click that chooses a template starts its reads.
        if (id !== null) startTemplateReads(client, target, id);
        setDirty(false);
        setSelected(id);
        changeAddress((next) => (next.has('templateId') ? void next.delete('templateId') : null), { replace: true });
      };
      if (dirty) confirmDialog({ message: t('editor.unsavedSwitch'), onConfirm: go });
      else go();
    },
    [selected, dirty, changeAddress, t, client, target],
  );

  const remove = (h: TemplateHeader) =>
    confirmDialog({
      message: t('list.confirmDelete'),
      onConfirm: async () => {
        try {
          await calls.remove(h.id);
          showSuccess(t('done.deleted'));
          if (selected === h.id) {
            setDirty(false);
            setSelected(null);
          }
          focusBack(searchBox.current?.input);
        } catch (e) {
          fail(e);
        }
      },
    });

  const create = async (name: string) => {
    await run(async () => {
      const h = await calls.add(target, name, { type: VARIANTS[target.variant].brokerType });
      showSuccess(t('done.created'));
      setNaming(false);
      select(h.id);
    });
  };

  const items = filterHeaders(list.data ?? [], search);
  let body;
  if (list.isPending) body = <Loading text={t('list.loading')} />;
  else if (list.error) body = <Failure title={t('list.loadFailed')} error={list.error} retry={t('list.retry')} onRetry={() => void list.refetch()} />;
  else if (items.length === 0) body = <Nothing>{(list.data ?? []).length === 0 ? t('list.empty') : t('list.notFound')}</Nothing>;
  else {
    body = (
      <TemplateList
        items={items}
        selected={selected}
        onSelect={select}
        label={t('list.title')}
        menu={(h) => [
          ...(canShare
            ? [{ key: 'share', icon: <ShareAltOutlined />, label: t('list.share'), onClick: () => fromMenu(h.id, () => setSharing({ id: h.id, name: h.name })) }]
            : []),
          { key: 'copy', icon: <CopyOutlined />, label: t('list.copy'), onClick: () => fromMenu(h.id, () => setCopying(h)) },
          { key: 'delete', icon: <DeleteOutlined />, label: t('list.delete'), danger: true, onClick: () => remove(h) },
        ]}
      />
    );
  }

  return (
    <div className="zevu-templates-tab" data-variant={target.variant}>
      <Group orientation="horizontal" className="zevu-templates-panes" defaultLayout={layout.defaultLayout} onLayoutChanged={layout.onLayoutChanged}>
        <Panel id="list" defaultSize={`${share}`} minSize="15" maxSize="50" className="zevu-templates-list-pane">
          <div className="zevu-templates-list-head">
            <Space.Compact style={{ width: '100%' }}>
              <Input.Search ref={searchBox} aria-label={t('list.search')} placeholder={t('list.search')} allowClear value={search} onChange={(e) => setSearch(e.target.value)} />
              <Tooltip title={t('list.add')}>
                <Button icon={<PlusOutlined />} aria-label={t('list.add')} onClick={() => setNaming(true)} />
              </Tooltip>
            </Space.Compact>
            <label className="zevu-templates-internal-toggle">
              <Switch size="small" checked={showInternal} onChange={setShowInternal} aria-label={t('list.showInternal')} /> {t('list.showInternal')}
            </label>
          </div>
          <div className="zevu-templates-list-body" aria-busy={list.isFetching}>
            {body}
          </div>
        </Panel>
        <Separator className="zevu-pane-separator" aria-label={t('list.resize')} />
        <Panel id="editor" className="zevu-templates-editor-pane">
          {selected === null ? (
            <Empty className="zevu-template-editor-empty" description={t('editor.nothing')} />
          ) : (
            <TemplateEditor key={selected} target={target} id={selected} onDirtyChange={setDirty} onUse={setUsing} onShare={canShare ? setSharing : undefined} />
          )}
        </Panel>
      </Group>
      <NameDialog open={naming} busy={creating} onCancel={() => setNaming(false)} onConfirm={(n) => void create(n)} />
      <CopyDialog source={copying} from={target} onClose={() => setCopying(null)} returnFocus={backToRow} />
      <ShareDialog source={sharing} onClose={() => setSharing(null)} returnFocus={menuOpener.current === null ? undefined : backToRow} />
      <SendDrawer open={using !== null} onClose={() => setUsing(null)} target={target} templateId={using} />
    </div>
  );
}
