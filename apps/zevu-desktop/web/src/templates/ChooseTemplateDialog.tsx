// "Выбрать созданный": the queue's templates with a search box; choosing
// one hands its id over. "Нет шаблонов" when the queue has none.
import { Input, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useTexts } from '../i18n';
import { focusBack } from '../shared/focus';
import { useTemplateHeaders } from './api';
import { Failure, Loading, Nothing } from './states';
import { filterHeaders, TemplateList } from './TemplateList';
import { templatesTexts } from './texts';
import type { SendTarget } from './variants';

export interface ChooseTemplateDialogProps {
  open: boolean;
  target: SendTarget;
  onCancel: () => void;
  onChoose: (id: number) => void;
  /** where the focus goes once the dialog has closed (it was opened from a menu entry, which is gone); else back to what opened it */
  returnFocus?: () => HTMLElement | null | undefined;
}

export function ChooseTemplateDialog({ open, target, onCancel, onChoose, returnFocus }: ChooseTemplateDialogProps) {
  const t = useTexts(templatesTexts);
  const [search, setSearch] = useState('');
  const list = useTemplateHeaders(target, false, open);
  useEffect(() => {
    if (open) setSearch('');
  }, [open]);
  const items = filterHeaders(list.data ?? [], search);
  let body;
  if (list.isPending) body = <Loading text={t('menu.loading')} />;
  else if (list.error) body = <Failure title={t('list.loadFailed')} error={list.error} retry={t('list.retry')} onRetry={() => void list.refetch()} />;
  else if (items.length === 0) body = <Nothing>{(list.data ?? []).length === 0 ? t('menu.none') : t('list.notFound')}</Nothing>;
  else body = <TemplateList items={items} onSelect={onChoose} label={t('menu.chooseExisting')} className="zevu-template-chooser-list" />;
  return (
    <Modal open={open} title={t('menu.chooseExisting')} onCancel={onCancel} footer={null} destroyOnHidden focusTriggerAfterClose={!returnFocus} afterClose={() => returnFocus && focusBack(returnFocus())} width={480} className="zevu-template-chooser">
      <Input.Search aria-label={t('menu.search')} placeholder={t('menu.search')} allowClear value={search} onChange={(e) => setSearch(e.target.value)} style={{ marginBottom: 12 }} />
      {body}
    </Modal>
  );
}
