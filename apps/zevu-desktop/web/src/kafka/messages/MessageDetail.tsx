// A message's detail view (its row expanded) and its row actions.
import { useQuery } from '@tanstack/react-query';
import { Button, Form, Modal, Select, Tabs } from 'antd';
import { useState } from 'react';
import { getAllUsers, shareMessage } from '../../api/gen/operations';
import { utf8Size } from '../../editor/viewerModel';
import { isFlagOn } from '../../frame/flags';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { fileNames, downloadData } from '../../shell/save';
import { formatBytes } from '../../shared/bytes';
import { MenuButton } from '../../shared/MenuButton';
import { copyText, MessageViewer } from '../../shared/messageTable';
import { useCluster } from '../cluster';
import { AddAsTemplateDialog, type KafkaMessageSeed } from '../mounts';
import { kafkaTexts } from '../texts';
import { formatDate } from '../ui';
import type { TopicMessage } from './liveTail';
import { FieldRow } from '../../shared/form';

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

function ShareDialog({ cluster, topic, message, onClose }: { cluster: string; topic: string; message: TopicMessage; onClose: () => void }) {
  const t = useTexts(kafkaTexts);
  const fail = useFailure();
  const [users, setUsers] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const list = useQuery({ queryKey: ['kafka', 'share-users'], queryFn: () => getAllUsers({}) });
  const send = async () => {
    setBusy(true);
    try {
      await shareMessage({
        shareMessageDto: { link: sharedMessageLink(window.location.origin, cluster, topic, message), userDtos: (list.data ?? []).filter((u) => u.id !== undefined && users.includes(u.id)) },
      });
      showSuccess(t('messages.shared'));
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal open title={t('messages.share')} onCancel={onClose} onOk={() => void send()} okButtonProps={{ disabled: users.length === 0, loading: busy }} okText={t('common.confirm')} cancelText={t('common.cancel')}>
      <Form layout="vertical">
        <FieldRow id="zevu-kafka-share-users" label={t('messages.shareUsers')}>
          <Select<number[]>
            id="zevu-kafka-share-users"
            mode="multiple"
            loading={list.isPending}
            value={users}
            onChange={setUsers}
            options={(list.data ?? []).filter((u) => u.id !== undefined).map((u) => ({ value: u.id!, label: [u.name, u.surname].filter(Boolean).join(' ') || u.login || String(u.id) }))}
          />
        </FieldRow>
      </Form>
    </Modal>
  );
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
      {sharing ? <ShareDialog cluster={cluster.name} topic={topic} message={message} onClose={() => setSharing(false)} /> : null}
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
