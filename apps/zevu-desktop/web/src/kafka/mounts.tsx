// Where the Kafka pages open the message templates' pieces (src/templates):
// the send drawer, the topic's "Шаблоны" tab and the name dialog of "Добавить
// как шаблон", all filed under the topic of this cluster.
import { useState } from 'react';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { NameDialog, SendDrawer, TemplatesTab, templatesTexts, useTemplateCalls, type SendTarget } from '../templates';

/** The message a template is made from. */
export type KafkaMessageSeed = Pick<Model<'KafkaMessage'>, 'key' | 'content' | 'headers'>;

const target = (cluster: string, topic: string): SendTarget => ({ variant: 'kafka-topic', broker: cluster, name: topic });

/** The send drawer into the topic. */
export function SendMessageDrawer({ open, cluster, topic, onClose }: { open: boolean; cluster: string; topic: string; onClose: () => void }) {
  return <SendDrawer open={open} onClose={onClose} target={target(cluster, topic)} subtitle={topic} />;
}

/** The topic's "Шаблоны" tab. */
export function TopicTemplates({ cluster, topic }: { cluster: string; topic: string }) {
  return <TemplatesTab target={target(cluster, topic)} />;
}

/** The name dialog that keeps a message as a template of type KAFKA (key, content and headers). */
export function AddAsTemplateDialog({ open, onClose, cluster, topic, seed }: { open: boolean; onClose: () => void; cluster: string; topic: string; seed: KafkaMessageSeed }) {
  const t = useTexts(templatesTexts);
  const calls = useTemplateCalls();
  const fail = useFailure();
  const [busy, setBusy] = useState(false);
  const confirm = async (name: string) => {
    setBusy(true);
    try {
      const template: Model<'KafkaMessageTemplate'> = { type: 'KAFKA', key: seed.key, content: seed.content, headers: seed.headers };
      await calls.add(target(cluster, topic), name, template);
      showSuccess(t('done.created'));
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return <NameDialog open={open} onCancel={onClose} onConfirm={(name) => void confirm(name)} busy={busy} />;
}
