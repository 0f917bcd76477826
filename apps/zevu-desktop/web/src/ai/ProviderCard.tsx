// One provider on the settings screen: name, type, models, status, the
// masked key and its limits, with check, activate, edit and delete.
import { Button, Card, Space, Tag, Tooltip } from 'antd';
import { useTexts } from '../i18n';
import { maskKey, modelTag, type Provider } from './providers';
import { aiTexts } from './texts';

const SHOWN_MODELS = 8;

export interface ProviderCardProps {
  provider: Provider;
  active: boolean;
  onCheck: () => void;
  onActivate: () => void;
  onEdit: () => void;
  onRemove: (opener: HTMLElement | null) => void;
}

export function ProviderCard({ provider: p, active, onCheck, onActivate, onEdit, onRemove }: ProviderCardProps) {
  const t = useTexts(aiTexts);
  const status = p.connectionStatus === 'connected' ? 'connected' : p.connectionStatus === 'checking' ? 'checking' : 'disconnected';
  const rest = p.availableModels.length - SHOWN_MODELS;
  return (
    <Card
      size="small"
      className="zevu-ai-card"
      data-provider={p.name}
      data-active={active}
      title={
        <Space size={8} wrap>
          <span className="zevu-ai-card-name">{p.name}</span>
          {active ? <Tag className="zevu-ai-tag-active">{t('settings.active')}</Tag> : null}
          <span className="zevu-ai-card-type">{t(`types.${p.type}`)}</span>
        </Space>
      }
      extra={
        <Tag className={`zevu-ai-card-status${status === 'connected' ? ' zevu-ai-tag-success' : status === 'checking' ? ' zevu-ai-tag-info' : ''}`} data-status={status}>
          {t(`settings.status.${status}`)}
        </Tag>
      }
      actions={[
        ...(!active ? [<Button key="a" type="link" onClick={onActivate}>{t('settings.activate')}</Button>] : []),
        <Button key="e" type="link" onClick={onEdit}>{t('settings.edit')}</Button>,
        <Button key="d" type="link" danger onClick={(e) => onRemove(e.currentTarget)}>{t('settings.remove')}</Button>,
      ]}
    >
      {p.availableModels.length ? (
        <div className="zevu-ai-card-models" aria-label={t('settings.models')}>
          {p.availableModels.slice(0, SHOWN_MODELS).map((m) => (
            <Tooltip key={m.id} title={m.id}>
              <Tag className="zevu-ai-model-tag">{modelTag(m.id)}</Tag>
            </Tooltip>
          ))}
          {rest > 0 ? (
            <Tooltip title={t('settings.more', { count: rest })}>
              <Tag className="zevu-ai-model-more">+{rest}</Tag>
            </Tooltip>
          ) : null}
        </div>
      ) : null}
      <Button size="small" onClick={onCheck} loading={p.connectionStatus === 'checking'} className="zevu-ai-card-check">
        {t('settings.check')}
      </Button>
      <dl className="zevu-ai-card-info">
        <div><dt>{t('settings.model')}</dt><dd>{p.defaultModel || p.model || t('settings.noModel')}</dd></div>
        <div><dt>{t('settings.key')}</dt><dd className="zevu-ai-card-key">{maskKey(p.apiKey)}</dd></div>
        <div><dt>{t('settings.maxTokens')}</dt><dd>{p.maxTokens}</dd></div>
        <div><dt>{t('settings.temperature')}</dt><dd>{p.temperature}</dd></div>
      </dl>
    </Card>
  );
}
