// The changes a topic's list row and its page share: clearing its
// messages, deleting it (with the dialog that asks twice for a topic that
// holds messages) and recreating it.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { deleteTopic, deleteTopicMessages, recreateTopic } from '../../api/gen/operations';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DeleteHoldingDialog } from '../../shared/DeleteHoldingDialog';
import { kafkaKeys } from '../keys';
import { kafkaTexts } from '../texts';

/** Marks stale the cluster's topic reads (the lists and the one topic's). */
export function useRefreshTopics(cluster: string) {
  const qc = useQueryClient();
  return (topic?: string) => {
    void readAnew(qc, kafkaKeys.topics(cluster));
    if (topic) void readAnew(qc, kafkaKeys.topic(cluster, topic));
  };
}

/** "Очистить сообщения": all partitions, or the listed ones, after a question. */
export function useClearMessages(cluster: string) {
  const t = useTexts(kafkaTexts);
  const fail = useFailure();
  const refresh = useRefreshTopics(cluster);
  return (topic: string, partitions?: number[]) =>
    confirmDialog({
      message: partitions ? t('overview.clearConfirm') : t('topics.clearConfirm'),
      onConfirm: async () => {
        try {
          await deleteTopicMessages({ clusterName: cluster, topicName: topic, ...(partitions ? { partitions } : {}) });
          showSuccess(t('topics.cleared', { topicName: topic }));
          refresh(topic);
        } catch (e) {
          fail(e);
        }
      },
    });
}

/** "Пересоздать топик". */
export function useRecreateTopic(cluster: string) {
  const t = useTexts(kafkaTexts);
  const fail = useFailure();
  const refresh = useRefreshTopics(cluster);
  return (topic: string) =>
    confirmDialog({
      message: t('topic.recreateConfirm', { name: topic }),
      onConfirm: async () => {
        try {
          await recreateTopic({ clusterName: cluster, topicName: topic });
          showSuccess(t('topic.recreated', { topicName: topic }));
          refresh(topic);
        } catch (e) {
          fail(e);
        }
      },
    });
}

/**
 * "Удалить топик": the dialog of that title, 500 px; when the topic holds
 * messages "Подтвердить" stays enabled only while "Удалить топик содержащий
 * сообщения" (ticked when it opens) is ticked.
 */
export function DeleteTopicDialog({
  cluster, topic, hasMessages, onClose, onDeleted,
}: { cluster: string; topic: string | null; hasMessages: boolean; onClose: () => void; onDeleted?: () => void }) {
  const t = useTexts(kafkaTexts);
  const refresh = useRefreshTopics(cluster);
  const qc = useQueryClient();
  return (
    <DeleteHoldingDialog
      name={topic}
      holds={hasMessages}
      tickedAtFirst
      texts={{ title: t('topics.delete'), question: t('topics.deleteQuestion'), withContent: t('topics.deleteWithMessages'), confirm: t('common.confirm'), cancel: t('common.cancel') }}
      className="zevu-kafka-delete-topic"
      remove={async (name) => {
        await deleteTopic({ clusterName: cluster, topicName: name });
        showSuccess(t('topics.deleted', { topicName: name }));
        qc.removeQueries({ queryKey: kafkaKeys.topic(cluster, name) });
        refresh();
      }}
      onClose={onClose}
      onDeleted={onDeleted}
    />
  );
}
