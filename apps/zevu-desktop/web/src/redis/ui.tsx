// Pieces the Redis pages share: a read's loading and error states, a
// figure list, and the common refresh of the key reads.
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Descriptions, Empty, Spin } from 'antd';
import type { ReactNode } from 'react';
import { LoadFailed } from '../shared/LoadFailed';
import './redis.css';
import { redisKeys } from './keys';

/** A read's loading and error states around its content; `empty` when it has nothing. */
export function ReadState({ pending, error, onRetry, empty, children }: { pending: boolean; error: unknown; onRetry?: () => void; empty?: ReactNode | false; children?: ReactNode }) {
  if (pending) {
    return (
      <div className="zevu-redis-loading" role="status" aria-busy="true">
        <Spin />
      </div>
    );
  }
  if (error) return <LoadFailed error={error} onRetry={onRetry} />;
  if (empty) return <Empty description={empty} />;
  return <>{children}</>;
}

/** Labelled figures in a grid. */
export function Figures({ items, label }: { items: { key: string; label: ReactNode; value: ReactNode }[]; label: string }) {
  return (
    <Descriptions
      aria-label={label}
      className="zevu-redis-figures"
      bordered
      size="small"
      column={{ xs: 1, sm: 1, md: 2, lg: 2, xl: 3, xxl: 3 }}
      items={items.map((i) => ({ key: i.key, label: i.label, children: <span data-figure={i.key}>{i.value}</span> }))}
    />
  );
}

/** Marks the broker's key reads stale (pages, children, values). */
export function useRefreshKeys(broker: string) {
  const qc = useQueryClient();
  return () => void readAnew(qc, redisKeys.keys(broker));
}
