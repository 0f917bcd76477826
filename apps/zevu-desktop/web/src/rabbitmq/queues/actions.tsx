// The changes a queue's list row and its page share: clearing it and
// deleting it (a queue that holds messages is deleted only once its check
// box is ticked; the box starts cleared, so the second question guards).
import { useQueryClient } from '@tanstack/react-query';
import { Checkbox, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { clearRabbitQueue, deleteRabbitQueue } from '../../api/gen/operations';
import { confirmDialog } from '../../frame/confirm';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { rabbitmqKeys } from '../keys';
import { rabbitmqTexts } from '../texts';

export function useRefreshQueues(broker: string) {
  const qc = useQueryClient();
  return (queue?: string) => {
    void qc.invalidateQueries({ queryKey: rabbitmqKeys.queues(broker) });
    if (queue) void qc.invalidateQueries({ queryKey: rabbitmqKeys.queue(broker, queue) });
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
  const fail = useFailure();
  const refresh = useRefreshQueues(broker);
  const qc = useQueryClient();
  const [tick, setTick] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => setTick(false), [queue]);
  const confirm = async () => {
    if (!queue) return;
    setBusy(true);
    try {
      await deleteRabbitQueue({ brokerName: broker, queueName: queue });
      showSuccess(t('queues.deleted'));
      qc.removeQueries({ queryKey: rabbitmqKeys.queue(broker, queue) });
      refresh();
      onClose();
      onDeleted?.();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open={queue !== null}
      title={t('queues.delete')}
      width={500}
      className="zevu-rabbit-delete-queue"
      okText={t('common.confirm')}
      cancelText={t('common.cancel')}
      okButtonProps={{ danger: true, disabled: hasMessages && !tick, loading: busy }}
      onOk={() => void confirm()}
      onCancel={onClose}
      destroyOnHidden
    >
      <p>
        {t('queues.deleteQuestion')}
        <b>{queue}</b>?
      </p>
      {hasMessages ? (
        <Checkbox checked={tick} onChange={(e) => setTick(e.target.checked)}>
          {t('queues.deleteWithMessages')}
        </Checkbox>
      ) : null}
    </Modal>
  );
}
