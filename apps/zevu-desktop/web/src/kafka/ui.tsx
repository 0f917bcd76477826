// Small pieces the Kafka pages share: figures with their labels, the
// fields of records the interface leaves untyped, and the status of a read.
import { Empty, Spin } from 'antd';
import type { ReactNode } from 'react';
import { LoadFailed } from '../shared/LoadFailed';

export type Tone = 'error' | 'success' | 'warning' | undefined;

/** One figure: its label above, its value below (coloured by `tone`). */
export function Stat({ label, children, tone, tip, name }: { label: ReactNode; children: ReactNode; tone?: Tone; tip?: string; name?: string }) {
  return (
    <div className="zevu-kafka-stat" data-stat={name}>
      <div className="zevu-kafka-stat-label" title={tip}>
        {label}
      </div>
      <div className={`zevu-kafka-stat-value${tone ? ` zevu-tone-${tone}` : ''}`} data-tone={tone ?? ''}>
        {children}
      </div>
    </div>
  );
}

export function StatGroup({ title, children }: { title?: ReactNode; children: ReactNode }) {
  return (
    <section className="zevu-kafka-stat-group">
      {title ? <h4 className="zevu-kafka-stat-title">{title}</h4> : null}
      <div className="zevu-kafka-stats">{children}</div>
    </section>
  );
}

/** A member of an untyped record as a number, when it is one. */
export function numberIn(record: unknown, key: string): number | undefined {
  if (!record || typeof record !== 'object') return undefined;
  const v = (record as Record<string, unknown>)[key];
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return undefined;
}

/** A member of an untyped record as a text, when it is one. */
export function textIn(record: unknown, key: string): string | undefined {
  if (!record || typeof record !== 'object') return undefined;
  const v = (record as Record<string, unknown>)[key];
  return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined;
}

/** A read's loading and error states around its content; `empty` when it has nothing. */
export function ReadState({
  pending, error, onRetry, empty, children,
}: { pending: boolean; error: unknown; onRetry?: () => void; empty?: ReactNode | false; children?: ReactNode }) {
  if (pending) {
    return (
      <div className="zevu-kafka-loading" role="status" aria-busy="true">
        <Spin />
      </div>
    );
  }
  if (error) return <LoadFailed error={error} onRetry={onRetry} />;
  if (empty) return <Empty description={empty} />;
  return <>{children}</>;
}

export { formatDate } from '../shared/date';
