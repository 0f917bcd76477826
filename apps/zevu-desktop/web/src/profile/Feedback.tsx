// "Обратная связь": a rating of five, a comment of at most 500 characters
// and attachments (chosen, dropped or pasted images) sent to the backend as
// one review. A refused review keeps the dialog and what was typed.
import { DeleteOutlined, InboxOutlined } from '@ant-design/icons';
import { Button, Input, Modal, Tooltip, Upload } from 'antd';
import { useRef, useState, type ClipboardEvent } from 'react';
import { addReview, UploadError } from '../api/upload';
import { showSuccess, showToast } from '../shared/toast';
import { useTexts } from '../i18n';
import { formatBytes } from '../shared/bytes';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { sharedTexts } from '../shared/texts';
import {
  admit, COMMENT_MAX, DEFAULT_RATE, IMAGE_LIMIT, MAX_FILES, MiB, pastedName, pasteRoom, RATE_COLOURS, RATES, TOTAL_LIMIT, VIDEO_LIMIT,
  attachmentKind, type Rate, type Refusal,
} from './rules';
import { profileTexts } from './texts';

const GREY = '#bfbfbf';

/** A face of the rating: the mouth goes from sad (0) to glad (4). */
function Face({ index, colour }: { index: number; colour: string }) {
  const curve = (index - 2) * 5;
  return (
    <svg width="40" height="40" viewBox="0 0 40 40" aria-hidden focusable="false">
      <circle cx="20" cy="20" r="18" fill={colour} />
      <circle cx="13.5" cy="16" r="2.5" fill="#262626" />
      <circle cx="26.5" cy="16" r="2.5" fill="#262626" />
      <path d={`M11 ${27 - curve / 2} Q20 ${27 + curve} 29 ${27 - curve / 2}`} stroke="#262626" strokeWidth="2.5" fill="none" strokeLinecap="round" />
    </svg>
  );
}

function RateRow({ value, onChange }: { value: Rate; onChange: (r: Rate) => void }) {
  const t = useTexts(profileTexts);
  const ts = useTexts(sharedTexts);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const move = (to: number) => {
    const i = (to + RATES.length) % RATES.length;
    onChange(RATES[i]);
    buttons.current[i]?.focus();
  };
  return (
    <div className="zevu-feedback-rates" role="radiogroup" aria-label={t('feedback.rating')}>
      {RATES.map((r, i) => (
        <div key={r} className="zevu-feedback-rate">
          <Tooltip title={ts(`rating.${r}`)}>
            <button
              ref={(el) => void (buttons.current[i] = el)}
              type="button"
              role="radio"
              aria-checked={value === r}
              aria-label={ts(`rating.${r}`)}
              tabIndex={value === r ? 0 : -1}
              data-rate={r}
              className="zevu-feedback-rate-button"
              onClick={() => onChange(r)}
              onKeyDown={(e) => {
                if (e.key === 'ArrowRight' || e.key === 'ArrowDown') {
                  e.preventDefault();
                  move(i + 1);
                } else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') {
                  e.preventDefault();
                  move(i - 1);
                }
              }}
            >
              <Face index={i} colour={value === r ? RATE_COLOURS[r] : GREY} />
            </button>
          </Tooltip>
          {i === 0 || i === RATES.length - 1 ? <span className="zevu-feedback-rate-label" aria-hidden>{ts(`rating.${r}`)}</span> : null}
        </div>
      ))}
    </div>
  );
}

interface Refused {
  name: string;
  reason: Refusal;
}

export default function Feedback({ open, onClose, returnFocus }: { open: boolean; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(profileTexts);
  const [rate, setRate] = useState<Rate>(DEFAULT_RATE);
  const [comment, setComment] = useState('');
  const [files, setFiles] = useState<File[]>([]);
  const [refused, setRefused] = useState<Refused[]>([]);
  // A refusal names its cause where the upload gave one.
  const { busy: sending, run } = useSubmit((e) => showToast({ kind: 'error', description: e instanceof UploadError && e.message ? e.message : t('feedback.failed') }));
  useFocusReturn(open, returnFocus);
  const filesRef = useRef(files);
  filesRef.current = files;

  const reset = () => {
    setRate(DEFAULT_RATE);
    setComment('');
    setFiles([]);
    setRefused([]);
  };
  const refusalText = (name: string, reason: Refusal) => {
    switch (reason) {
      case 'type':
        return t('feedback.refusedType', { name });
      case 'size':
        return t('feedback.refusedSize', { name, limit: attachmentKind(name) === 'video' ? VIDEO_LIMIT / MiB : IMAGE_LIMIT / MiB });
      case 'count':
        return t('feedback.refusedCount', { name, max: MAX_FILES });
      case 'total':
        return t('feedback.refusedTotal', { name, limit: TOTAL_LIMIT / MiB });
    }
  };
  const add = (incoming: File[]) => {
    const r = admit(filesRef.current, incoming);
    if (r.accepted.length) {
      filesRef.current = [...filesRef.current, ...r.accepted];
      setFiles(filesRef.current);
    }
    if (r.refused.length) {
      setRefused((old) => [...old, ...r.refused.map(({ file, reason }) => ({ name: file.name, reason }))]);
      for (const { file, reason } of r.refused) showToast({ kind: 'error', description: refusalText(file.name, reason) });
    }
  };
  const onPaste = (e: ClipboardEvent) => {
    const images = [...(e.clipboardData?.items ?? [])]
      .filter((i) => i.kind === 'file' && i.type.startsWith('image/'))
      .map((i) => i.getAsFile())
      .filter((f): f is File => !!f);
    if (!images.length) return;
    e.preventDefault();
    const room = pasteRoom(filesRef.current.length);
    add(images.slice(0, room).map((f) => new File([f], pastedName(), { type: 'image/png' })));
  };
  const send = async () => {
    await run(async () => {
      await addReview({ attachments: files, rate, comment });
      showSuccess(t('feedback.sent'));
      reset();
      onClose();
    });
  };
  const cancel = () => {
    if (sending) return;
    reset();
    onClose();
  };
  return (
    <Modal
      open={open}
      title={t('feedback.title')}
      width={620}
      onCancel={cancel}
      maskClosable={!sending}
      className="zevu-feedback"
      footer={[
        <Button key="cancel" onClick={cancel} disabled={sending}>
          {t('feedback.cancel')}
        </Button>,
        <Button key="ok" type="primary" loading={sending} onClick={() => void send()}>
          {t('feedback.confirm')}
        </Button>,
      ]}
    >
      <div className="zevu-feedback-body" onPaste={onPaste}>
        <p className="zevu-feedback-intro">{t('feedback.intro')}</p>
        <RateRow value={rate} onChange={setRate} />
        <Input.TextArea
          aria-label={t('feedback.comment')}
          placeholder={t('feedback.comment')}
          rows={5}
          maxLength={COMMENT_MAX}
          showCount
          autoFocus
          value={comment}
          onChange={(e) => setComment(e.target.value)}
          className="zevu-feedback-comment"
        />
        <Upload.Dragger
          multiple
          showUploadList={false}
          className="zevu-feedback-drop"
          beforeUpload={(file, list) => {
            // Called once per file of one choice: the whole choice is taken with its first file.
            if (file.uid === list[0]?.uid) add(list.map((f) => f as File));
            return Upload.LIST_IGNORE;
          }}
        >
          <p className="ant-upload-drag-icon">
            <InboxOutlined aria-hidden />
          </p>
          <p className="ant-upload-text">{t('feedback.attach')}</p>
          <p className="ant-upload-hint">{t('feedback.attachHint')}</p>
        </Upload.Dragger>
        {files.length || refused.length ? (
          <ul className="zevu-feedback-files" aria-label={t('feedback.files')}>
            {files.map((f, i) => (
              <li key={`${f.name}-${i}`} className="zevu-feedback-file" data-file={f.name}>
                <span className="zevu-feedback-file-name">{f.name}</span>
                <span className="zevu-feedback-file-size">{formatBytes(f.size)}</span>
                <Button
                  type="text"
                  size="small"
                  icon={<DeleteOutlined />}
                  aria-label={t('feedback.remove', { name: f.name })}
                  onClick={() => setFiles((list) => list.filter((_, j) => j !== i))}
                />
              </li>
            ))}
            {refused.map((r, i) => (
              <li key={`refused-${r.name}-${i}`} className="zevu-feedback-file zevu-feedback-refused" data-refused={r.name}>
                <span className="zevu-feedback-file-name">{r.name}</span>
                <span className="zevu-feedback-file-size">{t('feedback.refused')}</span>
              </li>
            ))}
          </ul>
        ) : null}
      </div>
    </Modal>
  );
}
