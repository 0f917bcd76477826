// The question before deleting a queue, a stream, a topic or an address,
// 500 px: "Вы уверены…" with the name in bold and, for one that holds
// messages (or queues), the check box without which "Подтвердить" stays
// disabled (the family says whether it starts ticked). A refusal of the
// backend is shown and the dialog stays open.
import { Checkbox, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useFailure } from './useFailure';
import { useSubmit } from './dialogs';

export interface DeleteHoldingDialogProps {
  /** what is to be deleted; the dialog is open while there is one */
  name: string | null;
  /** it holds messages (or queues): the box is asked for */
  holds: boolean;
  /** the box ticked when the dialog opens */
  tickedAtFirst?: boolean;
  texts: { title: string; question: string; withContent: string; confirm: string; cancel: string };
  className: string;
  /** the deletion (its call, its notice, the reads it changes), given the box's state */
  remove: (name: string, ticked: boolean) => Promise<void>;
  onClose: () => void;
  onDeleted?: () => void;
}

export function DeleteHoldingDialog({ name, holds, tickedAtFirst = false, texts, className, remove, onClose, onDeleted }: DeleteHoldingDialogProps) {
  const { busy, run } = useSubmit(useFailure());
  const [tick, setTick] = useState(tickedAtFirst);
  useEffect(() => setTick(tickedAtFirst), [name, tickedAtFirst]);
  const confirm = async () => {
    if (!name) return;
    await run(async () => {
      await remove(name, tick);
      onClose();
      onDeleted?.();
    });
  };
  return (
    <Modal
      open={name !== null}
      title={texts.title}
      width={500}
      className={className}
      okText={texts.confirm}
      cancelText={texts.cancel}
      okButtonProps={{ danger: true, disabled: holds && !tick, loading: busy }}
      onOk={() => void confirm()}
      onCancel={onClose}
      destroyOnHidden
    >
      <p>
        {texts.question}
        <b>{name}</b>?
      </p>
      {holds ? (
        <Checkbox checked={tick} onChange={(e) => setTick(e.target.checked)}>
          {texts.withContent}
        </Checkbox>
      ) : null}
    </Modal>
  );
}
