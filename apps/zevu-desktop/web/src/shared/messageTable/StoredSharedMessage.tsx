// The message a shared link sent this page to open: the link's page left a
// record in the browser naming it; a message tab whose queue (or stream)
// the record names reads that message and shows it in a dialog, and the
// record goes when the dialog closes.
import { useQuery } from '@tanstack/react-query';
import { Modal } from 'antd';
import { useState, type ReactNode } from 'react';
import { ReadState } from '../listParts';
import { SHARED_MESSAGE_ITEM } from '../sharedMessageLink';

export interface StoredSharedMessageProps<M> {
  /** the message's number the record names, if it names this page's queue */
  pick: (stored: string | null) => number | undefined;
  queryKey: (n: number) => readonly unknown[];
  read: (n: number) => Promise<M>;
  title: (n: number) => string;
  className: string;
  children: (m: M) => ReactNode;
}

export function StoredSharedMessage<M>({ pick, queryKey, read, title, className, children }: StoredSharedMessageProps<M>) {
  const [n, setN] = useState(() => pick(localStorage.getItem(SHARED_MESSAGE_ITEM)));
  const q = useQuery({ queryKey: queryKey(n ?? 0), queryFn: () => read(n ?? 0), enabled: n !== undefined });
  if (n === undefined) return null;
  const close = () => {
    localStorage.removeItem(SHARED_MESSAGE_ITEM);
    setN(undefined);
  };
  return (
    <Modal open title={title(n)} width={900} footer={null} onCancel={close} className={className}>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {q.data ? children(q.data) : null}
      </ReadState>
    </Modal>
  );
}
