// The chat's input: the text (Enter sends, Shift+Enter breaks the line),
// attachments, the "Thinking" switch, the model and the send / stop button.
import { CloseOutlined, PaperClipOutlined, SendOutlined, StopOutlined } from '@ant-design/icons';
import { Button, Input, Select, Switch, Tag, Tooltip, Typography } from 'antd';
import { useRef, useState } from 'react';
import { showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import type { Attachment, ModelInfo, Provider } from '../providers';
import { aiTexts } from '../texts';
import { checkAttachment, readAttachment } from './attachments';
import { newId } from './chat';

export interface ChatInputProps {
  provider: Provider | undefined;
  model: ModelInfo | undefined;
  selectedModel: string;
  showReasoning: boolean;
  streaming: boolean;
  placeholder?: string;
  onSend: (text: string, attachments: Attachment[]) => void;
  onStop: () => void;
  onModel: (id: string) => void;
  onReasoning: (on: boolean) => void;
}

export function ChatInput(p: ChatInputProps) {
  const t = useTexts(aiTexts);
  const [text, setText] = useState('');
  const [files, setFiles] = useState<Attachment[]>([]);
  const chooser = useRef<HTMLInputElement | null>(null);
  const models = p.provider?.availableModels ?? [];
  const mode = p.model?.thinkingMode;

  const attachBlocked = !p.provider ? t('chat.attachNoProvider') : p.streaming ? t('chat.attachStreaming') : !p.model?.supportsAttachments ? t('chat.attachUnsupported') : null;
  const canSend = !!p.provider && (text.trim() !== '' || files.length > 0);

  const send = () => {
    if (!canSend) return;
    p.onSend(text.trim(), files);
    setText('');
    setFiles([]);
  };

  const take = async (list: FileList | null) => {
    for (const f of Array.from(list ?? [])) {
      const c = checkAttachment(f);
      if (!c.ok) {
        showToast({ kind: 'error', title: f.name, description: c.problem === 'tooLarge' ? t('chat.tooLarge') : t('chat.unsupportedType') });
        continue;
      }
      try {
        const a = await readAttachment(f, c.mimeType, newId());
        setFiles((old) => [...old, a]);
      } catch {
        showToast({ kind: 'error', title: f.name, description: t('chat.readFailed') });
      }
    }
  };

  return (
    <div className="zevu-ai-input">
      {files.length ? (
        <div className="zevu-ai-input-files">
          {files.map((a) => (
            <Tag key={a.id} icon={<PaperClipOutlined />} closeIcon={<CloseOutlined aria-label={t('chat.removeAttachment', { name: a.name })} />} onClose={() => setFiles((old) => old.filter((x) => x.id !== a.id))}>
              {a.name}
            </Tag>
          ))}
        </div>
      ) : null}
      <Input.TextArea
        aria-label={t('chat.input')}
        className="zevu-ai-input-text"
        autoSize={{ minRows: 3, maxRows: 10 }}
        placeholder={p.placeholder || t('chat.placeholder')}
        disabled={!p.provider}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            send();
          }
        }}
      />
      <div className="zevu-ai-input-bar">
        <Tooltip title={attachBlocked ?? t('chat.attach')}>
          <span>
            <Button type="text" icon={<PaperClipOutlined />} aria-label={t('chat.attach')} disabled={!!attachBlocked} onClick={() => chooser.current?.click()} />
          </span>
        </Tooltip>
        <input
          ref={chooser}
          type="file"
          multiple
          hidden
          aria-hidden
          tabIndex={-1}
          data-testid="ai-attach-input"
          accept=".jpg,.jpeg,.png,.gif,.webp,.pdf,.txt,image/jpeg,image/png,image/gif,image/webp,application/pdf,text/plain"
          onChange={(e) => {
            void take(e.target.files);
            e.target.value = '';
          }}
        />
        {mode === 'optional' || mode === 'always' ? (
          <Tooltip title={mode === 'always' ? t('chat.thinkingAlways') : t('chat.thinkingHint')}>
            <label className="zevu-ai-thinking">
              <Switch size="small" checked={mode === 'always' || p.showReasoning} disabled={mode === 'always'} onChange={p.onReasoning} aria-label={t('chat.thinkingSwitch')} />
              <span>{t('chat.thinkingSwitch')}</span>
            </label>
          </Tooltip>
        ) : null}
        <Select
          className="zevu-ai-model"
          aria-label={t('chat.model')}
          showSearch
          size="small"
          popupMatchSelectWidth={false}
          disabled={!p.provider}
          value={p.selectedModel || undefined}
          placeholder={models.length ? t('chat.modelPlaceholder') : t('chat.noModels')}
          options={models.map((m) => ({ value: m.id, label: m.id }))}
          onChange={p.onModel}
        />
        {p.streaming ? (
          <Button key="stop" danger icon={<StopOutlined />} onClick={p.onStop}>
            {t('chat.stop')}
          </Button>
        ) : (
          <Button key="send" type="primary" icon={<SendOutlined />} disabled={!canSend} onClick={send}>
            {t('chat.send')}
          </Button>
        )}
      </div>
      <Typography.Text type="secondary" className="zevu-ai-disclaimer">
        {t('chat.disclaimer')}
      </Typography.Text>
    </div>
  );
}
