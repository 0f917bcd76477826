// MOUNT POINTS of the message templates' pieces, which another engineer
// builds (the send drawer, the topic's template editor and the "add as
// template" name dialog, src/templates/). Each one below opens where the
// Kafka pages need it and shows, until that piece has landed, a notice in
// its place; when it lands, the body of each function is replaced by it
// (the props say what the pages hand over).
import { Drawer, Empty, Modal } from 'antd';
import type { Model } from '../api/models';
import { useTexts } from '../i18n';
import { kafkaTexts } from './texts';

/** The message a page starts the send form or a template from. */
export type KafkaMessageSeed = Pick<Model<'KafkaMessage'>, 'key' | 'content' | 'headers'>;

/** The send drawer: titled with the topic's name. */
export function SendMessageDrawer({ open, cluster, topic, onClose }: { open: boolean; cluster: string; topic: string; onClose: () => void; seed?: KafkaMessageSeed }) {
  const t = useTexts(kafkaTexts);
  return (
    <Drawer open={open} onClose={onClose} title={topic} width={720} destroyOnHidden className="zevu-kafka-send-drawer" data-cluster={cluster}>
      <Empty description={t('send.later')} />
    </Drawer>
  );
}

/** The topic's "Шаблоны" tab: the template editor for this topic, with the serialisers of GetSerdes (SERIALIZE). */
export function TopicTemplates({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  return <Empty className="zevu-kafka-templates" data-cluster={cluster} data-topic={topic} description={t('templates.later')} />;
}

/** The name dialog that keeps a message as a template of type KAFKA (key, content and headers). */
export function AddAsTemplateDialog({ open, onClose, cluster, topic }: { open: boolean; onClose: () => void; cluster: string; topic: string; seed: KafkaMessageSeed }) {
  const t = useTexts(kafkaTexts);
  return (
    <Modal open={open} onCancel={onClose} footer={null} title={t('messages.asTemplate')} className="zevu-kafka-template-dialog" data-cluster={cluster} data-topic={topic}>
      <Empty description={t('templates.later')} />
    </Modal>
  );
}
