// "Поделиться шаблоном" on another user's profile: the user's own templates
// on available brokers, found by name, chosen by check boxes, with an
// optional comment.
import { CloseOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Checkbox, Empty, Input, Modal, Tag } from 'antd';
import { useState } from 'react';
import { getAllTemplateHeaders, getBrokers, shareTemplatesWithUser } from '../api/gen/operations';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { keys } from '../live/queryKeys';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { LoadFailed } from '../shared/LoadFailed';
import { profileTexts } from './texts';

const SHOWN_CHIPS = 4;

export default function ShareTemplates({ login, onClose, returnFocus }: { login: string; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(profileTexts);
  const fail = useFailure();
  const [open, setOpen] = useState(true);
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<number[]>([]);
  const [commenting, setCommenting] = useState(false);
  const [comment, setComment] = useState('');
  const { busy: sending, run } = useSubmit(fail);
  useFocusReturn(open, returnFocus);
  const brokers = useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers() });
  const headers = useQuery({ queryKey: keys.templateHeaders, queryFn: () => getAllTemplateHeaders() });
  const available = new Set((brokers.data ?? []).map((b) => b.name));
  const all = (headers.data ?? []).filter((h) => h.id !== undefined && h.queue?.brokerName && available.has(h.queue.brokerName));
  const shown = search.trim() ? all.filter((h) => (h.name ?? '').toLowerCase().includes(search.trim().toLowerCase())) : all;
  const picked = all.filter((h) => chosen.includes(h.id!));
  const toggle = (id: number, on: boolean) => setChosen((c) => (on ? [...c, id] : c.filter((x) => x !== id)));
  const close = () => setOpen(false);
  const share = async () => {
    await run(async () => {
      await shareTemplatesWithUser({ login, shareWithTemplateDto: { templateIds: chosen, ...(comment.trim() ? { comment: comment.trim() } : {}) } });
      showSuccess(t('share.sent'));
      close();
    });
  };
  return (
    <Modal
      open={open}
      afterClose={onClose}
      title={t('share.title')}
      width={620}
      onCancel={close}
      className="zevu-share-templates"
      footer={[
        <Button key="close" onClick={close}>
          {t('share.close')}
        </Button>,
        <Button key="share" type="primary" disabled={!chosen.length || sending} loading={sending} onClick={() => void share()}>
          {t('share.submit')}
        </Button>,
      ]}
    >
      {picked.length ? (
        <div className="zevu-share-chosen" aria-label={t('share.chosen')}>
          {picked.slice(0, SHOWN_CHIPS).map((h) => (
            <Tag key={h.id} closable closeIcon={<CloseOutlined aria-label={t('share.removeChosen', { name: h.name ?? '' })} />} onClose={() => toggle(h.id!, false)}>
              {h.name}
            </Tag>
          ))}
          {picked.length > SHOWN_CHIPS ? <Tag>{`+${picked.length - SHOWN_CHIPS}`}</Tag> : null}
        </div>
      ) : null}
      <Input.Search aria-label={t('share.search')} placeholder={t('share.search')} value={search} onChange={(e) => setSearch(e.target.value)} allowClear />
      {headers.isError ? (
        <LoadFailed error={headers.error} onRetry={() => void headers.refetch()} />
      ) : !shown.length ? (
        <Empty description={t('share.none')} />
      ) : (
        <ul className="zevu-share-list">
          {!search.trim() ? (
            <li>
              <Checkbox
                checked={chosen.length === all.length}
                indeterminate={chosen.length > 0 && chosen.length < all.length}
                onChange={(e) => setChosen(e.target.checked ? all.map((h) => h.id!) : [])}
              >
                {t('share.selectAll')}
              </Checkbox>
            </li>
          ) : null}
          {shown.map((h) => (
            <li key={h.id}>
              <Checkbox checked={chosen.includes(h.id!)} onChange={(e) => toggle(h.id!, e.target.checked)}>
                {h.name} <span className="zevu-share-broker">{h.queue?.brokerName}</span>
              </Checkbox>
            </li>
          ))}
        </ul>
      )}
      {commenting ? (
        <Input.TextArea aria-label={t('share.comment')} placeholder={t('share.comment')} rows={3} value={comment} onChange={(e) => setComment(e.target.value)} />
      ) : (
        <Button type="link" onClick={() => setCommenting(true)}>
          {t('share.addComment')}
        </Button>
      )}
    </Modal>
  );
}
