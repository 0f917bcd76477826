// The changes an Artemis queue's list row and its page share: enable or
// disable, pause or resume, and delete (a queue holding messages only once
// its check box, which starts cleared, is ticked).
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { deleteQueue, disableQueue, enableQueue, pauseQueue, resumeQueue } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DeleteHoldingDialog } from '../../shared/DeleteHoldingDialog';
import { artemisKeys } from '../keys';
import { artemisTexts } from '../texts';

export type QueueChange = 'enable' | 'disable' | 'pause' | 'resume';

export function useQueueChange(broker: string, address: string) {
  const t = useTexts(artemisTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  return async (queue: string, change: QueueChange) => {
    const p = { brokerName: broker, addressName: address, queueName: queue };
    try {
      if (change === 'enable') await enableQueue(p);
      else if (change === 'disable') await disableQueue(p);
      else if (change === 'pause') await pauseQueue(p);
      else await resumeQueue(p);
      showSuccess(t(change === 'enable' ? 'queues.enabledDone' : change === 'disable' ? 'queues.disabled' : change === 'pause' ? 'queues.pausedDone' : 'queues.resumed'));
      void readAnew(qc, artemisKeys.address(broker, address));
    } catch (e) {
      fail(e);
    }
  };
}

export function DeleteQueueDialog({
  broker, address, queue, hasMessages, onClose, onDeleted,
}: { broker: string; address: string; queue: string | null; hasMessages: boolean; onClose: () => void; onDeleted?: () => void }) {
  const t = useTexts(artemisTexts);
  const qc = useQueryClient();
  return (
    <DeleteHoldingDialog
      name={queue}
      holds={hasMessages}
      texts={{ title: t('queues.delete'), question: t('queues.deleteQuestion'), withContent: t('queues.deleteWithMessages'), confirm: t('common.confirm'), cancel: t('common.cancel') }}
      className="zevu-artemis-delete-queue"
      remove={async (name) => {
        await deleteQueue({ brokerName: broker, addressName: address, queueName: name });
        showSuccess(t('queues.deleted'));
        qc.removeQueries({ queryKey: artemisKeys.queue(broker, address, name) });
        void readAnew(qc, artemisKeys.address(broker, address));
        void readAnew(qc, artemisKeys.addresses(broker));
      }}
      onClose={onClose}
      onDeleted={onDeleted}
    />
  );
}
