// A message's detail view (its row expanded) and its row actions.
import { Button, Tabs } from 'antd';
import { useState } from 'react';
import { utf8Size } from '../../editor/viewerModel';
import { isFlagOn } from '../../shared/flags';
import { useTexts } from '../../i18n';
import { fileNames, downloadData } from '../../shared/save';
import { formatBytes } from '../../shared/bytes';
import { MenuButton } from '../../shared/MenuButton';
import { MessageViewer } from '../../editor';
import { copyText } from '../../shared/messageTable';
import { ShareMessageDialog } from '../../shared/ShareMessageDialog';
import { useCluster } from '../cluster';
import { AddAsTemplateDialog, type KafkaMessageSeed } from '../mounts';
import { kafkaTexts } from '../texts';
import { formatDate } from '../ui';
import type { TopicMessage } from './liveTail';

export const seedOf = (m: TopicMessage): KafkaMessageSeed => ({ key: m.key, content: m.content, headers: m.headers });

/** The record "Скопировать в буфер" and "Сохранить как файл" give, as tab-indented JSON. */
export function messageRecord(m: TopicMessage): string {
  const ts = m.timestamp instanceof Date ? m.timestamp.toISOString() : m.timestamp;
  return JSON.stringify({ Content: m.content, Offset: m.offset, Key: m.key, Partition: m.partition, Headers: m.headers, Timestamp: ts }, null, '\t');
}

/** The link "Поделиться сообщением" sends: "/sharedMessage" with the message's place and serialisers ("String" when missing). */
export function sharedMessageLink(origin: string, cluster: string, topic: string, m: TopicMessage): string {
  const q = new URLSearchParams({
    clusterName: cluster,
    topicName: topic,
    offset: String(m.offset),
    partition: String(m.partition),
    keySerde: m.keySerde || 'String',
    valueSerde: m.valueSerde || 'String',
  });
  return `${origin}/sharedMessage?${q.toString()}`;
}

export function RowActions({ topic, message }: { topic: string; message: TopicMessage }) {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const [templating, setTemplating] = useState(false);
  const [templated, setTemplated] = useState(false);
  if (templating && !templated) setTemplated(true);
  const [sharing, setSharing] = useState(false);
  const items = [
    ...(cluster.can('canAddMessageToTemplate') ? [{ key: 'template', label: t('messages.asTemplate') }] : []),
    ...(cluster.can('canShareMessage') && isFlagOn('broker.shareMessage') ? [{ key: 'share', label: t('messages.share') }] : []),
    ...(cluster.can('canCopyToClipBoard') ? [{ key: 'copy', label: t('messages.copy') }] : []),
    ...(cluster.can('canSaveMessageAsFile') ? [{ key: 'save', label: t('messages.saveFile') }] : []),
  ];
  const onClick = ({ key }: { key: string }) => {
    if (key === 'template') setTemplating(true);
    else if (key === 'share') setSharing(true);
    else if (key === 'copy') void copyText(messageRecord(message), t('messages.copied'));
    else if (key === 'save') void downloadData(messageRecord(message), fileNames.brokerMessage(cluster.name, topic, message.offset));
  };
  return (
    <>
      <MenuButton items={items} onClick={onClick} label={t('messages.rowActions', { offset: message.offset })} className="zevu-kafka-message-menu" />
      {/* Built on first use: a page of rows pays for none of them. */}
      {templated ? <AddAsTemplateDialog open={templating} onClose={() => setTemplating(false)} cluster={cluster.name} topic={topic} seed={seedOf(message)} /> : null}
      {sharing ? <ShareMessageDialog link={sharedMessageLink(window.location.origin, cluster.name, topic, message)} idPrefix="zevu-kafka" onClose={() => setSharing(false)} /> : null}
    </>
  );
}

export function MessageDetail({ topic, message }: { topic: string; message: TopicMessage }) {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const [templating, setTemplating] = useState(false);
  const headers = message.headers && Object.keys(message.headers).length ? JSON.stringify(message.headers) : '';
  const addTemplate = cluster.can('canAddMessageToTemplate') ? (
    <Button size="small" onClick={() => setTemplating(true)}>
      {t('messages.addTemplate')}
    </Button>
  ) : null;
  return (
    <div className="zevu-kafka-detail" data-offset={message.offset} data-partition={message.partition}>
      <Tabs
        defaultActiveKey="value"
        size="small"
        items={[
          { key: 'key', label: t('messages.key'), children: <MessageViewer text={message.key} label={t('messages.key')} extra={addTemplate} /> },
          { key: 'value', label: t('messages.value'), children: <MessageViewer text={message.content} withFormat label={t('messages.value')} extra={addTemplate} /> },
          { key: 'headers', label: t('messages.headers'), children: <MessageViewer text={headers} withFormat label={t('messages.headers')} extra={addTemplate} /> },
        ]}
      />
      <dl className="zevu-kafka-detail-facts">
        <dt>{t('messages.date')}</dt>
        <dd>{formatDate(message.timestamp)}</dd>
        <dt>{t('messages.dateType')}</dt>
        <dd>{message.timestampType ?? ''}</dd>
        <dt>{t('messages.valueFormat')}</dt>
        <dd>{message.valueFormat ?? message.valueSerde ?? ''}</dd>
        <dt>{t('messages.valueSize')}</dt>
        <dd>{formatBytes(utf8Size(message.content ?? ''))}</dd>
        <dt>{t('messages.keyFormat')}</dt>
        <dd>{message.keyFormat ?? message.keySerde ?? ''}</dd>
        <dt>{t('messages.keySize')}</dt>
        <dd>{formatBytes(utf8Size(message.key ?? ''))}</dd>
      </dl>
      <AddAsTemplateDialog open={templating} onClose={() => setTemplating(false)} cluster={cluster.name} topic={topic} seed={seedOf(message)} />
    </div>
  );
}
