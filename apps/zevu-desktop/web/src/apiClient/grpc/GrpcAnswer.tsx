// The gRPC response area: status, duration, size and the save button, then
// "Ответ" (the events newest first, rows in view only; a row opens to its
// JSON), "Метаданные" and "Трейлеры".
import { ArrowDownOutlined, ArrowUpOutlined, DownOutlined, RightOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Alert, Button, Empty, Spin, Tabs, Tag } from 'antd';
import { useMemo, useRef, useState } from 'react';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { HeadersTable } from '../http/ResponseArea';
import { httpTexts } from '../http/texts';
import { displayTime } from '../live/log';
import { liveTexts } from '../live/texts';
import { eventSummary, type GrpcEvent, type GrpcShown, type SummaryTexts } from './model';
import { grpcTexts } from './texts';

/** The whole event as JSON, its payload read as JSON when it is. */
function eventJson(e: GrpcEvent): string {
  let payload: unknown = e.payload;
  try {
    if (e.payload) payload = JSON.parse(e.payload);
  } catch {
    // shown as the text it is
  }
  return JSON.stringify({ ...e, payload }, null, 2);
}

const keyOf = (e: GrpcEvent, i: number) => `${e.sequence ?? 'x'}-${e.type ?? ''}-${i}`;

function EventRows({ events, texts }: { events: readonly GrpcEvent[]; texts: SummaryTexts }) {
  const t = useTexts(grpcTexts);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const scroller = useRef<HTMLDivElement | null>(null);
  const v = useVirtualizer({ count: events.length, getScrollElement: () => scroller.current, estimateSize: () => 30, getItemKey: (i) => keyOf(events[i], i), overscan: 10 });
  if (events.length === 0) return <Empty className="zevu-grpc-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('response.empty')} />;
  return (
    <div className="zevu-grpc-events" ref={scroller} role="list" aria-label={t('response.events')} data-count={events.length}>
      <div style={{ height: v.getTotalSize(), position: 'relative' }}>
        {v.getVirtualItems().map((vi) => {
          const e = events[vi.index];
          const k = String(vi.key);
          const expanded = open.has(k);
          const out = e.direction === 'OUTBOUND';
          return (
            <div
              key={vi.key}
              ref={v.measureElement}
              data-index={vi.index}
              role="listitem"
              className={`zevu-grpc-event${e.type === 'ERROR' ? ' zevu-grpc-error' : ''}`}
              data-type={e.type}
              data-direction={e.direction}
              style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${vi.start}px)` }}
            >
              <div className="zevu-grpc-event-line">
                <Button
                  type="text"
                  size="small"
                  aria-expanded={expanded}
                  aria-label={expanded ? t('response.collapse') : t('response.expand')}
                  icon={expanded ? <DownOutlined /> : <RightOutlined />}
                  onClick={() =>
                    setOpen((s) => {
                      const n = new Set(s);
                      if (n.has(k)) n.delete(k);
                      else n.add(k);
                      return n;
                    })
                  }
                />
                <span className="zevu-grpc-direction" role="img" aria-label={out ? t('response.outbound') : t('response.inbound')}>
                  {out ? <ArrowUpOutlined /> : <ArrowDownOutlined />}
                </span>
                <Tag className="zevu-grpc-type">{e.type}</Tag>
                <span className="zevu-grpc-summary">{eventSummary(e, texts)}</span>
                <span className="zevu-grpc-time">{e.timestamp ? displayTime(new Date(e.timestamp).toISOString()) : ''}</span>
              </div>
              {expanded && <pre className="zevu-grpc-json">{eventJson(e)}</pre>}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function GrpcAnswer({ shown, busy, onSave }: { shown: GrpcShown | undefined; busy: boolean; onSave?: () => void }) {
  const t = useTexts(grpcTexts);
  const th = useTexts(httpTexts);
  const tl = useTexts(liveTexts);
  const texts: SummaryTexts = useMemo(
    () => ({ metadataSent: t('response.metadataSent'), metadataReceived: t('response.metadataReceived'), trailers: t('response.trailersReceived'), complete: t('response.complete'), error: t('response.error') }),
    [t],
  );
  if (!shown) return busy ? <Spin className="zevu-http-sending" aria-label={th('response.sending')} /> : <Empty className="zevu-http-response-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('response.empty')} />;
  const ok = shown.status.code === 0;
  return (
    <section className="zevu-http-response zevu-grpc-response" aria-label={th('response.area')}>
      <div className="zevu-http-summary">
        <span>
          {th('response.status')}:{' '}
          <b className={`zevu-status-tone zevu-tone-${ok ? 'success' : 'server'}`} data-code={shown.status.code}>
            {shown.status.code} {shown.status.message || (ok ? 'OK' : '')}
          </b>
        </span>
        <span>
          {th('response.duration')}: <b>{th('response.ms', { value: shown.duration })}</b>
        </span>
        <span>
          {th('response.size')}: <b>{formatBytes(shown.size)}</b>
        </span>
        {onSave && (
          <Button size="small" onClick={onSave}>{th('response.saveResponse')}</Button>
        )}
        {busy && <Spin size="small" aria-label={th('response.sending')} />}
      </div>
      {shown.events.trimmed && <Alert type="warning" showIcon className="zevu-live-trimmed" message={tl('log.trimmed')} />}
      <Tabs
        className="zevu-http-response-tabs"
        items={[
          { key: 'answer', label: t('response.answer'), children: <EventRows events={shown.events.events} texts={texts} /> },
          { key: 'metadata', label: t('response.metadata'), children: <HeadersTable headers={shown.metadata} label={t('response.metadata')} /> },
          { key: 'trailers', label: t('response.trailers'), children: <HeadersTable headers={shown.trailers} label={t('response.trailers')} /> },
        ]}
      />
    </section>
  );
}
