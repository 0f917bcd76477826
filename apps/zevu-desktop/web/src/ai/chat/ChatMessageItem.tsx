// One message of the chat: the user's with "Редактировать" and
// "Копировать", the assistant's with its reasoning, its text as Markdown,
// the screen's actions, "Перегенерировать" and "Копировать".
import { CopyOutlined, EditOutlined, PaperClipOutlined, ReloadOutlined } from '@ant-design/icons';
import { Button, Collapse, Input, Space, Spin, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { showSuccess, showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import type { ChatAdapter } from '../../shared/assistant';
import { aiTexts } from '../texts';
import type { ChatMessage } from './engine';
import { AnswerText } from './Markdown';

async function copy(text: string, done: string) {
  try {
    await navigator.clipboard.writeText(text);
    showSuccess(done);
  } catch (e) {
    showToast({ kind: 'error', description: e instanceof Error ? e.message : String(e) });
  }
}

export interface ChatMessageItemProps {
  message: ChatMessage;
  adapter: ChatAdapter;
  /** the last assistant message while nothing streams: it can be regenerated */
  canRegenerate: boolean;
  streaming: boolean;
  onEdit: (id: string, text: string) => void;
  onRegenerate: () => void;
  closeDrawer: () => void;
}

export function ChatMessageItem({ message: m, adapter, canRegenerate, streaming, onEdit, onRegenerate, closeDrawer }: ChatMessageItemProps) {
  const t = useTexts(aiTexts);
  const [editing, setEditing] = useState<string | null>(null);
  const [reasoningOpen, setReasoningOpen] = useState(false);

  if (m.role === 'user') {
    return (
      <article className="zevu-ai-msg zevu-ai-msg-user" aria-label={t('chat.you')} data-message={m.id}>
        <div className="zevu-ai-msg-who">{t('chat.you')}</div>
        {editing !== null ? (
          <div className="zevu-ai-edit">
            <Input.TextArea aria-label={t('chat.editLabel')} autoSize={{ minRows: 2, maxRows: 8 }} value={editing} autoFocus onChange={(e) => setEditing(e.target.value)} />
            <Space className="zevu-ai-edit-buttons">
              <Button size="small" onClick={() => setEditing(null)}>{t('chat.cancel')}</Button>
              <Button
                size="small"
                type="primary"
                disabled={!editing.trim()}
                onClick={() => {
                  onEdit(m.id, editing);
                  setEditing(null);
                }}
              >
                {t('chat.save')}
              </Button>
            </Space>
          </div>
        ) : (
          <div className="zevu-ai-msg-text zevu-ai-msg-plain">{m.content}</div>
        )}
        {m.attachments?.length ? (
          <ul className="zevu-ai-msg-files">
            {m.attachments.map((a) => (
              <li key={a.id}>
                <PaperClipOutlined aria-hidden /> {a.name}
              </li>
            ))}
          </ul>
        ) : null}
        {editing === null && (
          <Space size={0} className="zevu-ai-msg-actions">
            <Tooltip title={t('chat.edit')}>
              <Button type="text" size="small" icon={<EditOutlined />} aria-label={t('chat.edit')} onClick={() => setEditing(m.content)} />
            </Tooltip>
            <Tooltip title={t('chat.copy')}>
              <Button type="text" size="small" icon={<CopyOutlined />} aria-label={t('chat.copy')} onClick={() => void copy(m.content, t('chat.copied'))} />
            </Tooltip>
          </Space>
        )}
      </article>
    );
  }

  const pending = !!m.isStreamingDraft;
  const hidden = pending && !m.retrying && adapter.hideStructuredWhileStreaming && m.content !== '';
  let body;
  if (m.retrying) body = <div className="zevu-ai-msg-status"><Spin size="small" /> {t('chat.retrying')}</div>;
  else if (pending && m.content === '') body = <div className="zevu-ai-msg-status"><Spin size="small" /> {t('chat.thinking')}</div>;
  else if (hidden) body = <div className="zevu-ai-msg-status"><Spin size="small" /> {t('chat.receiving')}</div>;
  else if (m.isError) body = <div className="zevu-ai-msg-text zevu-ai-msg-error" role="alert">{m.content}</div>;
  else body = <div className="zevu-ai-msg-text"><AnswerText text={m.content} /></div>;
  const actions = !pending && adapter.getMessageActions ? adapter.getMessageActions({ id: m.id, role: m.role, content: m.content, isError: m.isError, assistantMetadata: m.assistantMetadata }, closeDrawer) : [];

  return (
    <article className="zevu-ai-msg zevu-ai-msg-assistant" aria-label={t('chat.assistant')} aria-busy={pending} data-message={m.id} data-error={m.isError ? 'true' : undefined}>
      <div className="zevu-ai-msg-who">{m.model ? t('chat.assistantWithModel', { model: m.model }) : t('chat.assistant')}</div>
      {m.reasoningContent ? (
        <Collapse
          size="small"
          className="zevu-ai-reasoning"
          activeKey={pending || reasoningOpen ? ['r'] : []}
          onChange={(k) => setReasoningOpen((Array.isArray(k) ? k : [k]).includes('r'))}
          items={[{ key: 'r', label: t('chat.reasoning'), children: <Typography.Paragraph className="zevu-ai-reasoning-text">{m.reasoningContent}</Typography.Paragraph> }]}
        />
      ) : null}
      {body}
      {!pending && (
        <Space size={4} wrap className="zevu-ai-msg-actions">
          {actions.map((a) => (
            <Button key={a.label} size="small" type="primary" onClick={a.onClick}>
              {a.label}
            </Button>
          ))}
          {canRegenerate && !streaming ? (
            <Tooltip title={t('chat.regenerate')}>
              <Button type="text" size="small" icon={<ReloadOutlined />} aria-label={t('chat.regenerate')} onClick={onRegenerate} />
            </Tooltip>
          ) : null}
          <Tooltip title={t('chat.copy')}>
            <Button type="text" size="small" icon={<CopyOutlined />} aria-label={t('chat.copy')} onClick={() => void copy(m.content, t('chat.copied'))} />
          </Tooltip>
        </Space>
      )}
    </article>
  );
}
