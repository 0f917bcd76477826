// "AI провайдеры": the warning box, one card per provider, "Опасная зона"
// and the provider form. Everything here stays in the page's storage.
import { PlusOutlined } from '@ant-design/icons';
import { Alert, Button, Card, Empty } from 'antd';
import { useRef, useState } from 'react';
import { confirmDialog } from '../shared/confirm';
import { PageTitle } from '../shared/PageTitle';
import { showSuccess } from '../shared/toast';
import { useTexts } from '../i18n';
import { createClient } from './client';
import { ProviderCard } from './ProviderCard';
import { ProviderForm } from './ProviderForm';
import type { Provider } from './providers';
import { changes, getProviderState, setProviderState, useProviderState } from './store';
import { aiTexts } from './texts';
import './ai.css';

/** "Проверить подключение" of a card: checking, then connected with the models read, or disconnected. */
export async function checkProvider(id: string): Promise<void> {
  const p = getProviderState().providers.find((x) => x.id === id);
  if (!p) return;
  const mark = (change: Partial<Provider>) =>
    setProviderState((s) => {
      const now = s.providers.find((x) => x.id === id);
      return now ? changes.update(s, { ...now, ...change }) : s;
    });
  mark({ connectionStatus: 'checking' });
  const client = createClient(p);
  try {
    if (!(await client.testConnection())) return mark({ connectionStatus: 'disconnected' });
    mark({ connectionStatus: 'connected', availableModels: await client.listModels() });
  } catch {
    mark({ connectionStatus: 'disconnected' });
  }
}

export default function AiSettings() {
  const t = useTexts(aiTexts);
  const state = useProviderState();
  const [form, setForm] = useState<{ open: boolean; provider?: Provider }>({ open: false });
  const addButton = useRef<HTMLButtonElement | null>(null);

  const remove = (p: Provider, opener: HTMLElement | null) =>
    confirmDialog({
      message: t('settings.removeConfirm', { name: p.name }),
      returnFocus: opener,
      returnFallback: () => addButton.current,
      onConfirm: () => {
        setProviderState((s) => changes.remove(s, p.id));
        showSuccess(t('settings.removed'));
      },
    });

  const removeAll = (opener: HTMLElement | null) =>
    confirmDialog({
      message: t('settings.removeAllConfirm'),
      returnFocus: opener,
      returnFallback: () => addButton.current,
      onConfirm: () => {
        setProviderState(() => changes.clear());
        showSuccess(t('settings.removedAll'));
      },
    });

  return (
    <div className="zevu-ai-settings" data-screen="ai-settings">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <Alert
        type="warning"
        showIcon
        className="zevu-ai-warning"
        message={
          <div>
            <div>{t('settings.warning')}</div>
            <div>{t('settings.hiddenNote')}</div>
            <div>{t('settings.warningAdvice')}</div>
          </div>
        }
        action={
          <Button type="primary" icon={<PlusOutlined />} ref={addButton} onClick={() => setForm({ open: true })}>
            {t('settings.add')}
          </Button>
        }
      />
      {state.providers.length === 0 ? (
        <Empty
          className="zevu-ai-none"
          description={
            <div>
              <div className="zevu-ai-none-title">{t('settings.emptyTitle')}</div>
              <div>{t('settings.emptyText')}</div>
            </div>
          }
        />
      ) : (
        <>
          <section className="zevu-ai-cards" aria-label={t('settings.cards')}>
            {state.providers.map((p) => (
              <ProviderCard
                key={p.id}
                provider={p}
                active={p.id === state.activeProviderId}
                onCheck={() => void checkProvider(p.id)}
                onActivate={() => {
                  setProviderState((s) => changes.activate(s, p.id));
                  showSuccess(t('settings.activated'));
                }}
                onEdit={() => setForm({ open: true, provider: p })}
                onRemove={(opener) => remove(p, opener)}
              />
            ))}
          </section>
          <Card className="zevu-ai-danger" title={t('settings.danger')} size="small">
            <p>{t('settings.dangerText')}</p>
            <Button danger onClick={(e) => removeAll(e.currentTarget)}>
              {t('settings.removeAll')}
            </Button>
          </Card>
        </>
      )}
      <ProviderForm open={form.open} provider={form.provider} onClose={() => setForm({ open: false })} />
    </div>
  );
}
