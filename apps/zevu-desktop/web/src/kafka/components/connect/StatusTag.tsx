// A connector's or task's state as a coloured tag (its text as the service gives it).
import { Tag } from 'antd';

const TONE: Record<string, string> = { RUNNING: 'zevu-tag-ok', FAILED: 'zevu-tag-failed', PAUSED: 'zevu-tag-paused', STOPPED: 'zevu-tag-paused', RESTARTING: 'zevu-tag-paused' };

export function StatusTag({ status }: { status: string | undefined }) {
  if (!status) return null;
  return (
    <Tag className={TONE[status] ?? ''} data-status={status}>
      {status}
    </Tag>
  );
}
