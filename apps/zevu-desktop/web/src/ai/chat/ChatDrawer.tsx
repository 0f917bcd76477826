// The assistant's chat drawer: the conversation of the adapter the layer
// chose, on the active provider. The frame draws it once a screen offers a
// conversation; Ctrl+L and the screens' buttons open it.
import { DeleteOutlined, DownloadOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Alert, Button, Drawer, Empty, Space, Tooltip } from 'antd';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { closeAssistant, useActiveAdapter, useAssistantState, type ChatAdapter } from '../../shared/assistant';
import { useFocusReturn } from '../../shared/focus';
import { downloadData } from '../../shared/save';
import type { Attachment } from '../providers';
import { useProviderState } from '../store';
import { aiTexts } from '../texts';
import { chatEngine } from './chat';
import { ChatInput } from './ChatInput';
import { ChatMessageItem } from './ChatMessageItem';
import { ChatRequestError, modelInfo, useConversation, type ChatRequest } from './engine';
import { exportFileName, exportText } from './export';
import './chat.css';
import { aiPaths } from '../paths';

function failed(e: unknown) {
  showToast({ kind: 'error', description: e instanceof ChatRequestError || e instanceof Error ? e.message : String(e) });
}

function Conversation({ adapter }: { adapter: ChatAdapter }) {
  const t = useTexts(aiTexts);
  const navigate = useNavigate();
  const providers = useProviderState();
  const provider = providers.providers.find((p) => p.id === providers.activeProviderId);
  const key = adapter.sessionKey;
  const c = useConversation(chatEngine, key);
  const list = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (provider) chatEngine.opened(key, provider);
  }, [key, provider?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  // The messages drawn are those in view plus a few either side, each
  // measured once drawn (answers grow while they stream).
  const rows = useVirtualizer({
    count: c.messages.length,
    getScrollElement: () => list.current,
    estimateSize: () => 120,
    getItemKey: (i) => c.messages[i]!.id,
    overscan: 4,
    // a conversation opens at its end: its last messages are drawn first
    initialOffset: () => c.messages.length * 120,
  });
  // The view follows the conversation's end while the reader is there; a new
  // message brings it back there.
  const atEnd = useRef(true);
  const count = useRef(0);
  const total = rows.getTotalSize();
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const added = c.messages.length !== count.current;
    count.current = c.messages.length;
    if (added || atEnd.current) {
      el.scrollTop = el.scrollHeight;
      atEnd.current = true;
    }
  }, [c.messages, total]);
  const onScroll = () => {
    const el = list.current;
    if (el) atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
  };

  const request = (r: ChatRequest) => chatEngine.send(key, adapter, r).catch(failed);
  const model = provider ? modelInfo(provider, c.selectedModel || provider.model) : undefined;
  const lastAssistant = [...c.messages].reverse().find((m) => m.role === 'assistant');

  return (
    <div className="zevu-ai-chat">
      {!provider ? (
        <Alert
          type="warning"
          showIcon
          className="zevu-ai-noprovider"
          message={
            <span>
              {t('chat.noProvider')}{' '}
              <Button
                type="link"
                size="small"
                className="zevu-ai-configure"
                onClick={() => {
                  closeAssistant();
                  navigate(aiPaths.settings);
                }}
              >
                {t('chat.configure')}
              </Button>
            </span>
          }
        />
      ) : null}
      <div className="zevu-ai-messages" ref={list} role="log" aria-label={t('chat.messages')} tabIndex={0} data-count={c.messages.length} onScroll={onScroll}>
        {c.messages.length === 0 ? (
          <Empty
            className="zevu-ai-empty"
            image={Empty.PRESENTED_IMAGE_SIMPLE}
            description={
              <div>
                <div className="zevu-ai-empty-title">{adapter.emptyStateTitle || t('chat.emptyTitle')}</div>
                <div className="zevu-ai-empty-text">{adapter.emptyStateText || t('chat.emptyText')}</div>
              </div>
            }
          />
        ) : (
          <div className="zevu-ai-rows" style={{ height: total }}>
            {rows.getVirtualItems().map((row) => {
              const m = c.messages[row.index]!;
              return (
                <div key={row.key} className="zevu-ai-row" data-index={row.index} ref={rows.measureElement} style={{ transform: `translateY(${row.start}px)` }}>
                  <ChatMessageItem
                    message={m}
                    adapter={adapter}
                    streaming={c.streaming}
                    canRegenerate={m.id === lastAssistant?.id && m === c.messages.at(-1)}
                    onEdit={(id, text) => void request({ kind: 'edit', messageId: id, text })}
                    onRegenerate={() => void request({ kind: 'regenerate' })}
                    closeDrawer={closeAssistant}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
      <ChatInput
        provider={provider}
        model={model}
        selectedModel={c.selectedModel}
        showReasoning={c.showReasoning}
        streaming={c.streaming}
        placeholder={adapter.inputPlaceholder}
        onSend={(text: string, attachments: Attachment[]) => void request({ kind: 'send', text, attachments })}
        onStop={() => chatEngine.stop(key)}
        onModel={(id) => chatEngine.setModel(key, id)}
        onReasoning={(on) => chatEngine.setShowReasoning(key, on)}
      />
    </div>
  );
}

export default function ChatDrawer() {
  const t = useTexts(aiTexts);
  const layer = useAssistantState();
  const adapter = useActiveAdapter();
  const open = layer.open && !!adapter;
  useFocusReturn(open);
  const providers = useProviderState();
  const c = useConversation(chatEngine, adapter?.sessionKey ?? '');
  const empty = c.messages.length === 0;
  const title = adapter?.title || t('chat.title');

  const exportChat = () => {
    if (!adapter) return;
    const at = Date.now();
    const text = exportText({ sessionKey: adapter.sessionKey, title, messages: c.messages, at, keys: providers.providers.map((p) => p.apiKey) });
    void downloadData(text, exportFileName(adapter.sessionKey, at), { format: 'json' });
  };

  return (
    <Drawer
      open={open}
      onClose={closeAssistant}
      title={title}
      width={440}
      mask={false}
      // above the screens' own drawers, whichever opened last; below their pop-ups
      zIndex={1010}
      rootClassName="zevu-ai-drawer"
      extra={
        <Space size={4}>
          <Tooltip title={t('chat.exportHint')}>
            <Button type="text" icon={<DownloadOutlined />} aria-label={t('chat.export')} disabled={empty} onClick={exportChat} />
          </Tooltip>
          <Tooltip title={t('chat.clear')}>
            <Button type="text" icon={<DeleteOutlined />} aria-label={t('chat.clear')} disabled={empty} onClick={() => adapter && chatEngine.clear(adapter.sessionKey)} />
          </Tooltip>
        </Space>
      }
    >
      {adapter ? <Conversation adapter={adapter} /> : null}
    </Drawer>
  );
}
