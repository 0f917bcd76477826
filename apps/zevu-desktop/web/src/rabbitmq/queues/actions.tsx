// The changes a queue's list row and its page share: clearing it and
// deleting it (a queue that holds messages is deleted only once its check
// box is ticked; the box starts cleared, so the second question guards).
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { clearRabbitQueue, deleteRabbitQueue } from '../../api/gen/operations';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DeleteHoldingDialog } from '../../shared/DeleteHoldingDialog';
import { rabbitmqKeys } from '../keys';
import { rabbitmqTexts } from '../texts';

export function useRefreshQueues(broker: string) {
  const qc = useQueryClient();
  return (queue?: string) => {
    void readAnew(qc, rabbitmqKeys.queues(broker));
    if (queue) void readAnew(qc, rabbitmqKeys.queue(broker, queue));
  };
}

/** "Очистить очередь", after a question. */
export function useClearQueue(broker: string) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const refresh = useRefreshQueues(broker);
  return (queue: string) =>
    confirmDialog({
      message: (
        <>
          {t('queues.clearQuestion')}
          <b>{queue}</b>?
        </>
      ),
      onConfirm: async () => {
        try {
          await clearRabbitQueue({ brokerName: broker, queueName: queue });
          showSuccess(t('queues.cleared'));
          refresh(queue);
        } catch (e) {
          fail(e);
        }
      },
    });
}

/** "Удалить очередь": 500 px; for a queue holding messages "Подтвердить" waits for the box. */
export function DeleteQueueDialog({
  broker, queue, hasMessages, onClose, onDeleted,
}: { broker: string; queue: string | null; hasMessages: boolean; onClose: () => void; onDeleted?: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const refresh = useRefreshQueues(broker);
  const qc = useQueryClient();
  return (
    <DeleteHoldingDialog
      name={queue}
      holds={hasMessages}
      texts={{ title: t('queues.delete'), question: t('queues.deleteQuestion'), withContent: t('queues.deleteWithMessages'), confirm: t('common.confirm'), cancel: t('common.cancel') }}
      className="zevu-rabbit-delete-queue"
      remove={async (name) => {
        await deleteRabbitQueue({ brokerName: broker, queueName: name });
        showSuccess(t('queues.deleted'));
        qc.removeQueries({ queryKey: rabbitmqKeys.queue(broker, name) });
        refresh();
      }}
      onClose={onClose}
      onDeleted={onDeleted}
    />
  );
}
