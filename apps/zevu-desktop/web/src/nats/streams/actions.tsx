// The changes a stream's list row and its page share: purging it (whole,
// or one subject), and deleting it (a stream that holds messages only once
// its check box is ticked, which also lets the backend delete a stream that
// still has consumers).
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Alert, Form, Modal, Select } from 'antd';
import { useEffect, useState } from 'react';
import { deleteNatsStream, purgeNatsStream } from '../../api/gen/operations';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { DeleteHoldingDialog } from '../../shared/DeleteHoldingDialog';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { natsKeys } from '../keys';
import { natsTexts } from '../texts';

export function useRefreshStreams(broker: string) {
  const qc = useQueryClient();
  return (stream?: string) => {
    void readAnew(qc, natsKeys.streams(broker));
    void readAnew(qc, natsKeys.consumers(broker));
    if (stream) void readAnew(qc, natsKeys.stream(broker, stream));
  };
}

/** "Очистить поток", after a question. */
export function usePurgeStream(broker: string) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const refresh = useRefreshStreams(broker);
  return (stream: string, returnFocus?: HTMLElement | null) =>
    confirmDialog({
      message: (
        <>
          {t('streams.purgeQuestion')}
          <b>{stream}</b>?
        </>
      ),
      returnFocus,
      onConfirm: async () => {
        try {
          await purgeNatsStream({ brokerName: broker, streamName: stream });
          showSuccess(t('streams.purged'));
          refresh(stream);
        } catch (e) {
          fail(e);
        }
      },
    });
}

/** "Удалить поток": for a stream holding messages "Подтвердить" waits for the box. */
export function DeleteStreamDialog({
  broker, stream, hasMessages, onClose, onDeleted,
}: { broker: string; stream: string | null; hasMessages: boolean; onClose: () => void; onDeleted?: () => void }) {
  const t = useTexts(natsTexts);
  const refresh = useRefreshStreams(broker);
  const qc = useQueryClient();
  return (
    <DeleteHoldingDialog
      name={stream}
      holds={hasMessages}
      texts={{ title: t('streams.delete'), question: t('streams.deleteQuestion'), withContent: t('streams.deleteWithMessages'), confirm: t('common.confirm'), cancel: t('common.cancel') }}
      className="zevu-nats-delete-stream"
      remove={async (name, ticked) => {
        await deleteNatsStream({ brokerName: broker, streamName: name, forceDelete: ticked });
        showSuccess(t('streams.deleted'));
        qc.removeQueries({ queryKey: natsKeys.stream(broker, name) });
        refresh();
      }}
      onClose={onClose}
      onDeleted={onDeleted}
    />
  );
}

/** "Очистить" of one subject: the subject chosen from the stream's (the row's first), the warning, then the purge of that subject only. */
export function PurgeSubjectDialog({
  broker, stream, subjects, subject, onClose,
}: { broker: string; stream: string; subjects: readonly string[]; subject: string | null; onClose: () => void }) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const refresh = useRefreshStreams(broker);
  const [chosen, setChosen] = useState<string | undefined>(subject ?? undefined);
  const { busy, run } = useSubmit(fail);
  useEffect(() => setChosen(subject ?? undefined), [subject]);
  const confirm = async () => {
    if (!chosen) return;
    await run(async () => {
      await purgeNatsStream({ brokerName: broker, streamName: stream, subjectName: chosen });
      showSuccess(t('streams.purged'));
      refresh(stream);
      onClose();
    });
  };
  return (
    <Modal
      open={subject !== null}
      title={t('stream.purgeSubject', { name: chosen ?? '' })}
      width={500}
      className="zevu-nats-purge-subject"
      okText={t('common.confirm')}
      cancelText={t('common.cancel')}
      okButtonProps={{ danger: true, disabled: !chosen, loading: busy }}
      onOk={() => void confirm()}
      onCancel={onClose}
      destroyOnHidden
    >
      <Form layout="vertical" component="div">
        <FieldRow id="nats-purge-subject" label={t('stream.subjectField')} required help={chosen ? undefined : t('common.required')}>
          <Select id="nats-purge-subject" value={chosen} onChange={setChosen} options={subjects.map((s) => ({ value: s, label: s }))} />
        </FieldRow>
      </Form>
      <Alert type="warning" showIcon className="zevu-nats-purge-warning" message={t('stream.purgeWarning')} />
    </Modal>
  );
}
