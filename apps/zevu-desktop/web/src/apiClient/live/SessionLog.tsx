// The log of a live session: filters, a search applied 200 ms after typing,
// export (JSON or text, of what the filter shows), clearing, saving the
// session, and the rows newest first in a virtual list (the DOM holds the
// rows in view); a row opens to show its body, arguments or details.
import { CopyOutlined, DeleteOutlined, DownloadOutlined, DownOutlined, RightOutlined, SaveOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Alert, Button, Checkbox, Dropdown, Empty, Input, Select, Tag, Tooltip } from 'antd';
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess, showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { downloadData, fileNames } from '../../shared/save';
import { copyText, displayTime, exportJson, exportTxt, filterLog, type LogEntry, type LogFilter, type SessionLog as Log } from './log';
import { liveTexts } from './texts';

const FILTERS: readonly LogFilter[] = ['all', 'incoming', 'outgoing', 'system'];

export interface SessionLogProps {
  kind: 'websocket' | 'socketio' | 'graphql';
  log: Log;
  url: string;
  onClear: () => void;
  /** the session file's text, or null when the request is not stored */
  sessionText: ((secrets: boolean) => string) | null;
  requestId?: number;
  /** the filter choices with their labels (default: all, incoming, outgoing, system) */
  filters?: readonly { value: LogFilter; label: string }[];
  /** a row's tag (default: its direction, or its kind for a system entry) */
  tagOf?: (e: LogEntry) => string;
}

function Details({ e }: { e: LogEntry }) {
  const t = useTexts(liveTexts);
  const shown = e.args !== undefined ? JSON.stringify(e.args, null, 2) : e.body !== undefined ? prettyJson(e.body) : null;
  return (
    <div className="zevu-live-details">
      {shown !== null && <pre className="zevu-live-pre">{shown}</pre>}
      {e.details && (
        <>
          <div className="zevu-live-details-title">{e.kind === 'CONNECT' && e.eventName === undefined && !('Session ID' in e.details) ? t('log.connectDetails') : t('log.handshakeDetails')}</div>
          <pre className="zevu-live-pre">{JSON.stringify(e.details, null, 2)}</pre>
        </>
      )}
    </div>
  );
}

function prettyJson(s: string): string {
  try {
    return JSON.stringify(JSON.parse(s), null, 2);
  } catch {
    return s;
  }
}

export function SessionLog({ kind, log, url, onClear, sessionText, requestId, filters, tagOf }: SessionLogProps) {
  const t = useTexts(liveTexts);
  const [filter, setFilter] = useState<LogFilter>('all');
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [secrets, setSecrets] = useState(false);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const scroller = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed), 200);
    return () => clearTimeout(timer);
  }, [typed]);

  const entries = useDeferredValue(log.entries);
  const shown = useMemo(() => filterLog(entries, filter, search), [entries, filter, search]);
  const v = useVirtualizer({ count: shown.length, getScrollElement: () => scroller.current, estimateSize: () => 30, getItemKey: (i) => shown[i]?.id ?? i, overscan: 10 });

  const toggle = (id: string) =>
    setOpen((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  const exportAs = (format: 'json' | 'txt') =>
    void downloadData(format === 'json' ? exportJson(shown, { url, secrets }) : exportTxt(shown), { websocket: fileNames.websocketLog, socketio: fileNames.socketioLog, graphql: fileNames.graphqlLog }[kind], { format });

  const copy = async (e: LogEntry) => {
    try {
      await navigator.clipboard.writeText(copyText(e));
    } catch {
      showToast({ kind: 'error', description: t('errors.copy') });
    }
  };

  const saveSession = async () => {
    if (!sessionText || requestId === undefined) return;
    if (await downloadData(sessionText(secrets), fileNames.sessionLog(kind, requestId, Date.now()), { format: 'json' })) showSuccess(t('log.sessionSaved'));
  };

  const label = (e: LogEntry) => tagOf ? tagOf(e) : (e.type === 'system' ? (e.kind ?? t('log.system')) : e.type === 'incoming' ? t('log.incoming') : t('log.outgoing'));

  return (
    <section className="zevu-live-log" aria-label={t('log.title')} data-count={log.entries.length} data-shown={shown.length}>
      <div className="zevu-live-log-tools">
        <Select aria-label={t('log.filter')} value={filter} onChange={setFilter} options={filters ? [...filters] : FILTERS.map((f) => ({ value: f, label: t(`log.${f}`) }))} style={{ width: 170 }} />
        <Input.Search aria-label={t('log.search')} placeholder={t('log.search')} allowClear value={typed} onChange={(e) => setTyped(e.target.value)} style={{ maxWidth: 260 }} />
        <span className="zevu-live-log-count">{t('log.count', { count: shown.length })}</span>
        <span className="zevu-live-log-spacer" />
        <Checkbox checked={secrets} onChange={(e) => setSecrets(e.target.checked)}>{t('log.withSecrets')}</Checkbox>
        <Dropdown
          trigger={['click']}
          menu={{ items: [{ key: 'json', label: t('log.exportJson') }, { key: 'txt', label: t('log.exportTxt') }], onClick: ({ key }) => exportAs(key === 'txt' ? 'txt' : 'json') }}
        >
          <Button icon={<DownloadOutlined />} disabled={shown.length === 0}>{t('log.export')}</Button>
        </Dropdown>
        <Tooltip title={sessionText ? undefined : t('log.saveSessionFirst')}>
          <Button icon={<SaveOutlined />} disabled={!sessionText || log.entries.length === 0} onClick={() => void saveSession()}>{t('log.saveSession')}</Button>
        </Tooltip>
        <Button
          icon={<DeleteOutlined />}
          disabled={log.entries.length === 0}
          onClick={(ev) => confirmDialog({ message: t('log.clearAsk'), onConfirm: onClear, returnFocus: ev.currentTarget })}
        >
          {t('log.clear')}
        </Button>
      </div>
      {log.trimmed && <Alert type="warning" showIcon className="zevu-live-trimmed" message={t('log.trimmed')} />}
      {shown.length === 0 ? (
        <Empty className="zevu-live-empty" description={t('log.empty')} />
      ) : (
        <div className="zevu-live-rows" ref={scroller} role="list" aria-label={t('log.title')}>
          <div style={{ height: v.getTotalSize(), position: 'relative' }}>
            {v.getVirtualItems().map((vi) => {
              const e = shown[vi.index];
              const expanded = open.has(e.id);
              return (
                <div
                  key={vi.key}
                  role="listitem"
                  data-index={vi.index}
                  ref={v.measureElement}
                  className={`zevu-live-row zevu-live-${e.type}${e.kind === 'ERROR' || e.kind === 'CONNECT_ERROR' ? ' zevu-live-error' : ''}`}
                  data-type={e.type}
                  data-kind={e.kind}
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${vi.start}px)` }}
                >
                  <div className="zevu-live-row-line">
                    <Button type="text" size="small" aria-expanded={expanded} aria-label={expanded ? t('log.collapse') : t('log.expand')} icon={expanded ? <DownOutlined /> : <RightOutlined />} onClick={() => toggle(e.id)} />
                    <Tag className="zevu-live-tag">{label(e)}</Tag>
                    <span className="zevu-live-text">
                      {e.eventName && <b className="zevu-live-event">{e.eventName} </b>}
                      {e.format && <span className="zevu-live-format">[{e.format}] </span>}
                      {e.preview ?? (e.type === 'system' ? `${e.text}${e.argsPreview ? ` ${e.argsPreview}` : ''}` : e.argsPreview || (e.body !== undefined ? e.body.slice(0, 300) : e.text))}
                    </span>
                    <span className="zevu-live-time">{displayTime(e.ts)}</span>
                    <Tooltip title={t('log.copy')}>
                      <Button type="text" size="small" aria-label={t('log.copy')} icon={<CopyOutlined />} onClick={() => void copy(e)} />
                    </Tooltip>
                    <Tooltip title={t('log.saveMessage')}>
                      <Button
                        type="text"
                        size="small"
                        aria-label={t('log.saveMessage')}
                        icon={<SaveOutlined />}
                        onClick={() => void downloadData(JSON.stringify(e, null, 2), fileNames.sessionMessage(kind, e.id), { format: 'json' })}
                      />
                    </Tooltip>
                  </div>
                  {expanded && <Details e={e} />}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </section>
  );
}
