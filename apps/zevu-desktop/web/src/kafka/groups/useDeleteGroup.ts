// "Удалить группу потребителей": asks, deletes, and forgets the group.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { deleteConsumerGroup } from '../../api/gen/operations';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { kafkaKeys } from '../keys';
import { kafkaTexts } from '../texts';

export function useDeleteGroup(cluster: string, onDeleted?: () => void) {
  const t = useTexts(kafkaTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  return (id: string) =>
    confirmDialog({
      message: t('groups.deleteConfirm'),
      onConfirm: async () => {
        try {
          await deleteConsumerGroup({ brokerName: cluster, id });
          showSuccess(t('groups.deleted', { consumerGroupID: id }));
          qc.removeQueries({ queryKey: kafkaKeys.group(cluster, id) });
          void readAnew(qc, kafkaKeys.groups(cluster));
          onDeleted?.();
        } catch (e) {
          fail(e);
        }
      },
    });
}
